// The guest's way to the host over UDP: it connects, takes the host's
// greeting, says that its player types the code, and keeps the connection
// served while the player does (Serve, from every wait of the code box),
// so that the host keeps its place and notices within seconds when it is
// gone. Then it tries the codes typed until the host lets it in
// (meeting.h), and is the link to the host from then on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/backends/lockstep/enet_endpoint.h"
#include "platform/backends/lockstep/enet_link.h"
#include "platform/backends/lockstep/guest_link.h"
#include "platform/backends/lockstep/meeting.h"

namespace kamrel::platform::net {

class EnetGuest final : public GuestLink, private EnetEndpoint::Listener {
 public:
  // Connects and takes the host's greeting; null with `error` (German)
  // when there is no host there or it runs another program.
  static std::unique_ptr<EnetGuest> Connect(const std::string& host, std::uint16_t port,
                                            ProgramIdentity identity, std::string& error);
  ~EnetGuest() override;
  EnetGuest(const EnetGuest&) = delete;
  EnetGuest& operator=(const EnetGuest&) = delete;

  // ---- GuestLink ----
  void Serve() override;
  bool Lost() const override { return lost_; }
  Answer TryCode(const JoinCode& code, std::string& error) override;
  int TriesLeft() const override { return meeting_.TriesLeft(); }
  const Welcome& Welcomed() const override { return meeting_.Welcomed(); }
  const std::string& Recording() const override { return meeting_.Recording(); }

  // ---- PeerLink, once welcome ----
  void Send(const Message& message) override { link_->Send(message); }
  std::optional<Message> Receive() override { return link_->Receive(); }
  const std::string& Failure() const override { return link_->Failure(); }
  int WakeFd() const override { return endpoint_->WakeFd(); }
  void Close() override { link_->Close(); }
  std::uint64_t Dropped() const override { return link_ ? link_->Dropped() : 0; }

 private:
  EnetGuest(std::unique_ptr<EnetEndpoint> endpoint, ProgramIdentity identity);
  // Serves for up to `ms`, or until `done`.
  template <typename Done>
  void ServeUntil(std::uint32_t ms, Done done);

  // ---- EnetEndpoint::Listener ----
  void Connected(ENetPeer* peer) override;
  void Disconnected(ENetPeer* peer) override;
  void Received(ENetPeer* peer, bool lossy, std::span<const std::uint8_t> bytes) override;

  std::unique_ptr<EnetEndpoint> endpoint_;
  ENetPeer* peer_;
  GuestMeeting meeting_;
  std::optional<std::string> greeting_;
  bool trying_ = false;
  Answer answer_ = Answer::Pending;
  std::string error_;
  std::unique_ptr<EnetLink> link_;
  bool connected_ = false;
  bool lost_ = false;
};

}  // namespace kamrel::platform::net
