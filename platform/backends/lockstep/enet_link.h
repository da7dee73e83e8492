// A connection with its seal, once the handshake is done: the PeerLink of
// either side. The side that serves the endpoint (the host's door, the
// guest) hands in what comes from the connection's peer.
//
// Only a seal proves anything about the other side. A frame that does not
// open, or has opened before, may have come from anybody who can send a
// datagram with the peer's address: it is dropped and counted, as a lost
// one would be. A frame that opens and is not allowed (in the other
// player's name, or no message) can only come from the other side, and
// ends the link.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/backends/lockstep/enet_endpoint.h"
#include "platform/backends/lockstep/peer_link.h"
#include "platform/backends/lockstep/session_keys.h"

namespace kamrel::platform::net {

class EnetLink final : public PeerLink {
 public:
  // `serve` serves the endpoint, which hands this link's frames to Take.
  EnetLink(EnetEndpoint& endpoint, ENetPeer* peer, Sealer sealer, Opener opener,
           std::function<void()> serve);

  void Send(const Message& message) override;
  // Serves the endpoint, then gives the next message that has come.
  std::optional<Message> Receive() override;
  const std::string& Failure() const override { return failure_; }
  int WakeFd() const override { return endpoint_.WakeFd(); }
  void Close() override;
  std::uint64_t Dropped() const override { return dropped_; }

  // A frame from the peer.
  void Take(std::span<const std::uint8_t> bytes);
  // The next message taken, without serving.
  std::optional<Message> Next();
  // The connection has ended.
  void Gone() { gone_ = true; }
  ENetPeer* Peer() const { return peer_; }

 private:
  EnetEndpoint& endpoint_;
  ENetPeer* peer_;
  Sealer sealer_;
  Opener opener_;
  std::function<void()> serve_;
  std::deque<Message> inbox_;
  std::string failure_;
  std::uint64_t dropped_ = 0;
  bool gone_ = false;
  bool closed_ = false;
};

}  // namespace kamrel::platform::net
