// The host's door: where guests knock while the host's program waits.
//
// Whoever connects is greeted in the clear with the version, the build,
// the salt of the code and a challenge of that connection's own. A guest's
// program answers that its player types the code, and answers ENet's
// pings while the player does; a connection that does neither is let go
// within seconds, so that a guest killed at its code box frees its place.
// A guest proves that it knows the code with a Join sealed under the key
// of the code and its connection; it is measured with ten round trips for
// the input delay and let in, and whoever else is there is told that the
// game is taken.
//
// Nothing a stranger sends keeps the door shut for long: there are 32
// places, three for any one address, a connection that does not finish
// ENet's handshake gives its place back within a few seconds, and what a
// connection sends that proves nothing is dropped. Five wrong codes make a
// new one; ten from one address turn that address away until the host
// starts anew.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backends/lockstep/enet_endpoint.h"
#include "platform/backends/lockstep/enet_link.h"
#include "platform/backends/lockstep/enet_session.h"
#include "platform/backends/lockstep/peer_link.h"
#include "platform/backends/lockstep/session_keys.h"

namespace kamrel::platform::net {

class EnetDoor final : public GuestDoor, private EnetEndpoint::Listener {
 public:
  static constexpr std::size_t kPlaces = 32;
  static constexpr std::size_t kPlacesPerAddress = 3;
  // A connection that has not said by then that its player types the code
  // is no guest's program.
  static constexpr std::int64_t kTypingWithinNs = 5'000'000'000;
  static constexpr int kWrongCodesPerAddress = 10;

  // Listens on `port` of every address; null with `error` (German).
  static std::unique_ptr<EnetDoor> Open(std::uint16_t port, ProgramIdentity identity,
                                        std::string& error);
  ~EnetDoor() override;
  EnetDoor(const EnetDoor&) = delete;
  EnetDoor& operator=(const EnetDoor&) = delete;

  const JoinCode& Code() const { return code_; }
  std::uint16_t Port() const { return port_; }

  // ---- GuestDoor ----
  bool Service() override;
  int WakeFd() const override { return endpoint_->WakeFd(); }
  DoorState State() const override;
  std::int64_t DelayNs() const override { return delay_ns_; }
  std::int64_t OneWayNs() const override { return one_way_ns_; }
  PeerLink& Admit(const Welcome& welcome, const std::string& recording) override;
  void Shut() override;

 private:
  using Turned = DoorState::Turned;
  struct Visitor {
    ENetPeer* Peer = nullptr;
    std::int64_t SinceNs = 0;
    Challenge Connection{};
    bool Typing = false;
  };

  EnetDoor(std::unique_ptr<EnetEndpoint> endpoint, std::uint16_t port, ProgramIdentity identity);
  void Serve();
  void NewCode();
  Visitor* Find(ENetPeer* peer);
  void Forget(ENetPeer* peer);
  void SendClear(ENetPeer* peer, const Message& message);
  void TurnAway(ENetPeer* peer, Turned why, std::optional<Refusal> refusal);
  void FromVisitor(Visitor& visitor, std::span<const std::uint8_t> bytes);
  void WrongCode(Visitor& visitor);
  void Measure();
  void SendPing();

  // ---- EnetEndpoint::Listener ----
  void Connected(ENetPeer* peer) override;
  void Disconnected(ENetPeer* peer) override;
  void Received(ENetPeer* peer, bool lossy, std::span<const std::uint8_t> bytes) override;

  std::unique_ptr<EnetEndpoint> endpoint_;
  std::uint16_t port_;
  ProgramIdentity identity_;
  JoinCode code_;
  std::string address_;  // where guests reach this machine
  Salt salt_{};
  SessionKey key_{};
  int tries_left_ = kTriesPerCode;
  std::map<std::uint32_t, int> wrong_from_;  // by address
  std::optional<Turned> turned_away_;

  std::vector<Visitor> visitors_;
  std::unique_ptr<EnetLink> link_;  // the guest that knows the code
  std::vector<std::int64_t> round_trips_;
  std::uint8_t ping_number_ = 0;
  std::int64_t ping_sent_ns_ = -1;
  // By number: when each ping went, -1 once answered.
  std::array<std::int64_t, 256> pings_out_ = [] {
    std::array<std::int64_t, 256> unsent;
    unsent.fill(-1);
    return unsent;
  }();
  bool measured_ = false;
  bool admitted_ = false;
  std::int64_t delay_ns_ = 0;
  std::int64_t one_way_ns_ = 0;
};

}  // namespace kamrel::platform::net
