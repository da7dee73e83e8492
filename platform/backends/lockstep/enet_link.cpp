#include "platform/backends/lockstep/enet_link.h"

#include <utility>

namespace kamrel::platform::net {

EnetLink::EnetLink(EnetEndpoint& endpoint, ENetPeer* peer, Sealer sealer, Opener opener,
                   std::function<void()> serve)
    : endpoint_(endpoint),
      peer_(peer),
      sealer_(sealer),
      opener_(opener),
      serve_(std::move(serve)) {}

void EnetLink::Send(const Message& message) {
  if (closed_ || gone_) return;
  // What is repeated until answered, or stands for itself, may be lost.
  if (std::holds_alternative<Inputs>(message) || std::holds_alternative<Ping>(message)) {
    endpoint_.SendLossy(peer_, sealer_.Seal(kLossyChannel, EncodeMessage(message)));
  } else {
    endpoint_.SendOrdered(peer_, sealer_.Seal(kOrderedChannel, EncodeMessage(message)));
  }
}

void EnetLink::Take(std::span<const std::uint8_t> bytes) {
  if (!failure_.empty()) return;
  std::string error;
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  if (!frame) {
    ++dropped_;
    return;
  }
  Opening opening = opener_.Open(*frame, sealer_);
  switch (opening.What) {
    case Proof::Nothing: ++dropped_; return;
    case Proof::Forged: failure_ = opening.Why; return;
    case Proof::Opened: break;
  }
  std::optional<Message> message = DecodeMessage(
      {reinterpret_cast<const std::uint8_t*>(opening.Message.data()), opening.Message.size()},
      error);
  if (!message) {
    failure_ = error;
    return;
  }
  inbox_.push_back(std::move(*message));
}

std::optional<Message> EnetLink::Next() {
  if (!failure_.empty() || inbox_.empty()) return std::nullopt;
  Message message = std::move(inbox_.front());
  inbox_.pop_front();
  return message;
}

std::optional<Message> EnetLink::Receive() {
  if (failure_.empty() && inbox_.empty()) serve_();
  return Next();
}

void EnetLink::Close() {
  if (closed_) return;
  closed_ = true;
  if (!gone_) endpoint_.Part(peer_);
}

}  // namespace kamrel::platform::net
