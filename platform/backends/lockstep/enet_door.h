// The host's door over UDP: ENet's connections at the meeting
// (meeting.h), each greeted and heard there, and once a guest that came
// this way is let in, its link.
//
// Nothing a stranger sends keeps the door shut for long: there are 32
// places, three for any one address, and a connection that does not
// finish ENet's handshake gives its place back within a few seconds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/backends/lockstep/enet_endpoint.h"
#include "platform/backends/lockstep/enet_link.h"
#include "platform/backends/lockstep/meeting.h"

namespace kamrel::platform::net {

class EnetDoor final : public HostMeeting::Way, private EnetEndpoint::Listener {
 public:
  static constexpr std::size_t kPlaces = 32;
  static constexpr std::size_t kPlacesPerAddress = 3;

  // Listens on UDP `port` of every address for `meeting`; null with
  // `error` (German).
  static std::unique_ptr<EnetDoor> Open(std::uint16_t port, HostMeeting& meeting,
                                        std::string& error);
  ~EnetDoor();
  EnetDoor(const EnetDoor&) = delete;
  EnetDoor& operator=(const EnetDoor&) = delete;

  // Takes what has come, without waiting.
  void Serve();
  int WakeFd() const { return endpoint_->WakeFd(); }
  // Whether `visitor` came this way.
  bool Holds(HostMeeting::Visitor visitor) const { return peers_.count(visitor) != 0; }
  // Lets the meeting's candidate, which came this way, in with `link`.
  PeerLink& Admit(SealedLink link);

  // ---- HostMeeting::Way ----
  void Send(HostMeeting::Visitor visitor, const OutFrame& frame) override;
  void Part(HostMeeting::Visitor visitor) override;
  void Drop(HostMeeting::Visitor visitor) override;

 private:
  EnetDoor(std::unique_ptr<EnetEndpoint> endpoint, HostMeeting& meeting)
      : endpoint_(std::move(endpoint)), meeting_(meeting) {}
  std::optional<HostMeeting::Visitor> Find(ENetPeer* peer) const;

  // ---- EnetEndpoint::Listener ----
  void Connected(ENetPeer* peer) override;
  void Disconnected(ENetPeer* peer) override;
  void Received(ENetPeer* peer, bool lossy, std::span<const std::uint8_t> bytes) override;

  std::unique_ptr<EnetEndpoint> endpoint_;
  HostMeeting& meeting_;
  std::map<HostMeeting::Visitor, ENetPeer*> peers_;
  std::unique_ptr<EnetLink> link_;  // the guest let in
};

}  // namespace kamrel::platform::net
