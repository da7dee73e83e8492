// The guest's way to the host: it connects, takes the host's greeting,
// says that its player types the code, and keeps the connection served
// while the player does (Serve, from every wait of the code box), so that
// the host keeps its place and notices within seconds when it is gone.
// Then it tries the codes typed until the host lets it in, and is the
// link to the host from then on.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/backends/lockstep/enet_endpoint.h"
#include "platform/backends/lockstep/enet_link.h"
#include "platform/backends/lockstep/enet_session.h"
#include "platform/backends/lockstep/peer_link.h"
#include "platform/backends/lockstep/session_keys.h"

namespace kamrel::platform::net {

class EnetGuest final : public PeerLink, private EnetEndpoint::Listener {
 public:
  enum class Answer : std::uint8_t { Welcome, WrongCode, NewCode, Refused };

  // Connects and takes the host's greeting; null with `error` (German)
  // when there is no host there or it runs another program.
  static std::unique_ptr<EnetGuest> Connect(const std::string& host, std::uint16_t port,
                                            ProgramIdentity identity, std::string& error);
  ~EnetGuest() override;
  EnetGuest(const EnetGuest&) = delete;
  EnetGuest& operator=(const EnetGuest&) = delete;

  // Serves the connection without waiting.
  void Serve();
  // The host has ended the connection, or gone silent.
  bool Lost() const { return lost_; }

  // Tries a code, waiting for the host's answer; `error` (German) says why
  // for anything but Welcome.
  Answer TryCode(const JoinCode& code, std::string& error);
  int TriesLeft() const { return tries_left_; }
  const Welcome& Welcomed() const { return welcome_; }
  const std::string& Recording() const { return recording_; }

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
  std::optional<Message> NextClear(std::string& error);

  // ---- EnetEndpoint::Listener ----
  void Connected(ENetPeer* peer) override;
  void Disconnected(ENetPeer* peer) override;
  void Received(ENetPeer* peer, bool lossy, std::span<const std::uint8_t> bytes) override;

  std::unique_ptr<EnetEndpoint> endpoint_;
  ENetPeer* peer_;
  ProgramIdentity identity_;
  Salt salt_{};
  Challenge connection_{};
  int tries_left_ = kTriesPerCode;
  std::unique_ptr<EnetLink> link_;
  std::deque<std::string> clear_;  // frames in the clear, on the ordered channel
  bool connected_ = false;
  bool lost_ = false;
  bool welcomed_ = false;
  Welcome welcome_;
  std::string recording_;
};

}  // namespace kamrel::platform::net
