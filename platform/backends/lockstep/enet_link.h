// A connection with its seal, once the handshake is done: the PeerLink of
// either side over ENet. The side that serves the endpoint (the host's
// door, the guest) hands in what comes from the connection's peer; what
// proves nothing is dropped there (SealedLink).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/backends/lockstep/enet_endpoint.h"
#include "platform/backends/lockstep/meeting.h"
#include "platform/backends/lockstep/peer_link.h"

namespace kamrel::platform::net {

class EnetLink final : public PeerLink {
 public:
  // `serve` serves the endpoint, which hands this link's frames to Take.
  EnetLink(EnetEndpoint& endpoint, ENetPeer* peer, SealedLink link, std::function<void()> serve);

  void Send(const Message& message) override;
  // Serves the endpoint, then gives the next message that has come.
  std::optional<Message> Receive() override;
  const std::string& Failure() const override { return link_.Failure(); }
  int WakeFd() const override { return endpoint_.WakeFd(); }
  void Close() override;
  std::uint64_t Dropped() const override { return link_.Dropped(); }

  // A frame from the peer.
  void Take(std::span<const std::uint8_t> bytes) { link_.Take(bytes); }
  // The connection has ended.
  void Gone() { gone_ = true; }
  ENetPeer* Peer() const { return peer_; }

 private:
  EnetEndpoint& endpoint_;
  ENetPeer* peer_;
  SealedLink link_;
  std::function<void()> serve_;
  bool gone_ = false;
  bool closed_ = false;
};

// Sends `frame` to `peer` on its channel: the ordered one through ENet,
// the lossy one as a datagram of its own.
void SendOn(EnetEndpoint& endpoint, ENetPeer* peer, const OutFrame& frame);

}  // namespace kamrel::platform::net
