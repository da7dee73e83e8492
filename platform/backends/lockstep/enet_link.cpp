/*
 * Joins a SealedLink to its ENet connection: Send seals and picks the channel the frame names,
 * Receive takes out what Take was handed.
 */
#include "platform/backends/lockstep/enet_link.h"

#include <utility>

namespace kamrel::platform::net {

void SendOn(EnetEndpoint& endpoint, ENetPeer* peer, const OutFrame& frame) {
  if (frame.Channel == kLossyChannel) {
    endpoint.SendLossy(peer, frame.Bytes);
  } else {
    endpoint.SendOrdered(peer, frame.Bytes);
  }
}

EnetLink::EnetLink(EnetEndpoint& endpoint, ENetPeer* peer, SealedLink link,
                   std::function<void()> serve)
    : endpoint_(endpoint), peer_(peer), link_(std::move(link)), serve_(std::move(serve)) {}

void EnetLink::Send(const Message& message) {
  if (closed_ || gone_) return;
  SendOn(endpoint_, peer_, link_.Seal(message));
}

std::optional<Message> EnetLink::Receive() {
  std::optional<Message> message = link_.Next();
  // Served just when nothing waits and nothing has failed; serving may call Take, so a second look
  // can find a message.
  if (!message && link_.Failure().empty()) {
    serve_();
    message = link_.Next();
  }
  return message;
}

void EnetLink::Close() {
  if (closed_) return;
  closed_ = true;
  if (!gone_) endpoint_.Part(peer_);
}

}  // namespace kamrel::platform::net
