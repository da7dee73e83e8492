#include "platform/backends/lockstep/enet_guest.h"

#include <utility>

#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

namespace {

constexpr std::uint32_t kConnectMs = 5'000;
constexpr std::uint32_t kAnswerMs = 20'000;
constexpr std::size_t kMaxRecordingBytes = 256u << 10;
// The host sends few messages in the clear, and each is read at once.
constexpr std::size_t kClearKept = 16;

}  // namespace

EnetGuest::EnetGuest(std::unique_ptr<EnetEndpoint> endpoint, ProgramIdentity identity)
    : endpoint_(std::move(endpoint)), peer_(endpoint_->Dialled()), identity_(std::move(identity)) {}

EnetGuest::~EnetGuest() {
  if (link_) {
    link_->Close();
  } else if (!connected_) {
    endpoint_->Drop(peer_);
  } else if (!lost_) {
    endpoint_->Part(peer_);
  }
}

std::unique_ptr<EnetGuest> EnetGuest::Connect(const std::string& host, std::uint16_t port,
                                              ProgramIdentity identity, std::string& error) {
  const std::string where = host + ":" + std::to_string(port);
  std::unique_ptr<EnetEndpoint> endpoint = EnetEndpoint::Dial(host, port, error);
  if (!endpoint) return nullptr;
  std::unique_ptr<EnetGuest> guest(new EnetGuest(std::move(endpoint), std::move(identity)));
  guest->ServeUntil(kConnectMs, [&] { return guest->connected_ || guest->lost_; });
  if (!guest->connected_) {
    error = "auf " + where + " wartet kein Gastgeber";
    return nullptr;
  }
  EnetEndpoint::Patience(guest->peer_, kMeetingPatienceMs);
  guest->ServeUntil(kConnectMs, [&] { return !guest->clear_.empty() || guest->lost_; });
  if (guest->clear_.empty()) {
    error = "der Gastgeber auf " + where + " grüßt nicht";
    return nullptr;
  }
  const std::optional<Message> message = guest->NextClear(error);
  if (!message) {
    error = "der Gastgeber auf " + where + " spricht anders (" + error + ")";
    return nullptr;
  }
  if (const auto* refusal = std::get_if<Refusal>(&*message);
      refusal != nullptr && refusal->Why == Refusal::Reason::Taken) {
    error = "beim Gastgeber auf " + where + " spielt schon jemand mit";
    return nullptr;
  }
  const auto* hello = std::get_if<Hello>(&*message);
  if (hello == nullptr) {
    error = "der Gastgeber auf " + where + " grüßt nicht";
    return nullptr;
  }
  if (hello->Version != guest->identity_.Version || hello->Build != guest->identity_.Build) {
    error = "der Gastgeber spielt " + IdentityText(hello->Version, hello->Build) + ", hier läuft " +
            IdentityText(guest->identity_.Version, guest->identity_.Build);
    return nullptr;
  }
  guest->salt_ = hello->CodeSalt;
  guest->connection_ = hello->Connection;
  guest->endpoint_->SendOrdered(guest->peer_, ClearFrameHead() + EncodeMessage(Typing{}));
  return guest;
}

void EnetGuest::Serve() { endpoint_->Serve(*this); }

template <typename Done>
void EnetGuest::ServeUntil(std::uint32_t ms, Done done) {
  const std::int64_t until = HostMonotonicNs() + std::int64_t{ms} * 1'000'000;
  while (!done() && HostMonotonicNs() < until) endpoint_->Serve(*this, 10);
}

void EnetGuest::Connected(ENetPeer* peer) {
  if (peer == peer_) connected_ = true;
}

void EnetGuest::Disconnected(ENetPeer* peer) {
  if (peer != peer_) return;
  lost_ = true;
  if (link_) link_->Gone();
}

void EnetGuest::Received(ENetPeer* peer, bool lossy, std::span<const std::uint8_t> bytes) {
  if (peer != peer_) return;
  std::string ignored;
  const std::optional<Frame> frame = DecodeFrame(bytes, ignored);
  if (frame && !frame->Sealed && !lossy && !welcomed_) {
    if (clear_.size() < kClearKept) clear_.emplace_back(bytes.begin(), bytes.end());
  } else if (link_) {
    link_->Take(bytes);
  }
}

std::optional<Message> EnetGuest::NextClear(std::string& error) {
  while (!clear_.empty()) {
    const std::string bytes = std::move(clear_.front());
    clear_.pop_front();
    const std::optional<Frame> frame =
        DecodeFrame({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, error);
    if (!frame) continue;
    if (std::optional<Message> message = DecodeMessage(frame->Body, error)) return message;
  }
  return std::nullopt;
}

EnetGuest::Answer EnetGuest::TryCode(const JoinCode& code, std::string& error) {
  SessionKey code_key;
  if (!DeriveKey(code, salt_, code_key)) {
    error = "zu wenig Speicher für den Schlüssel";
    return Answer::Refused;
  }
  const SessionKey key = ConnectionKey(code_key, connection_);
  link_ = std::make_unique<EnetLink>(*endpoint_, peer_, Sealer(key, 1), Opener(key, 0),
                                     [this] { Serve(); });
  link_->Send(Join{.Version = identity_.Version, .Build = identity_.Build});
  const std::int64_t until = HostMonotonicNs() + std::int64_t{kAnswerMs} * 1'000'000;
  while (HostMonotonicNs() < until) {
    endpoint_->Serve(*this, 10);
    // A refusal comes before the end of the connection it gives the reason for.
    while (const std::optional<Message> message = NextClear(error)) {
      const auto* refusal = std::get_if<Refusal>(&*message);
      if (refusal == nullptr) continue;
      link_.reset();
      salt_ = refusal->CodeSalt;
      tries_left_ = refusal->TriesLeft;
      switch (refusal->Why) {
        case Refusal::Reason::WrongCode:
          error = "falscher Code; noch " + std::to_string(tries_left_) + " Versuche";
          return Answer::WrongCode;
        case Refusal::Reason::NewCode:
          error = "falscher Code; der Gastgeber zeigt jetzt einen neuen";
          return Answer::NewCode;
        case Refusal::Reason::Taken: error = "beim Gastgeber spielt schon jemand mit"; break;
        case Refusal::Reason::Version:
          error = "der Gastgeber spielt ein anderes KAMREL als " +
                  IdentityText(identity_.Version, identity_.Build);
          break;
        case Refusal::Reason::Barred:
          error = "von hier kamen zu viele falsche Codes; der Gastgeber nimmt keinen mehr an";
          break;
      }
      return Answer::Refused;
    }
    if (lost_) break;
    if (!link_->Failure().empty()) {
      error = "der Gastgeber sendet Unzulässiges (" + link_->Failure() + ")";
      return Answer::Refused;
    }
    while (const std::optional<Message> message = link_->Next()) {
      if (const auto* ping = std::get_if<Ping>(&*message); ping != nullptr && !ping->Answer) {
        Ping pong = *ping;
        pong.Answer = true;
        link_->Send(pong);
      } else if (const auto* welcome = std::get_if<Welcome>(&*message)) {
        welcome_ = *welcome;
        welcomed_ = true;
        if (welcome_.RecordingBytes > kMaxRecordingBytes) {
          error = "die Aufzeichnung des Gastgebers ist zu groß";
          return Answer::Refused;
        }
      } else if (const auto* part = std::get_if<RecordingPart>(&*message); part && welcomed_) {
        recording_ += part->Bytes;
        if (recording_.size() > welcome_.RecordingBytes) {
          error = "die Aufzeichnung des Gastgebers ist länger als angekündigt";
          return Answer::Refused;
        }
      } else {
        error = "der Gastgeber sendet Unerwartetes";
        return Answer::Refused;
      }
      if (welcomed_ && recording_.size() == welcome_.RecordingBytes) {
        EnetEndpoint::Patience(peer_, kPlayPatienceMs);
        return Answer::Welcome;
      }
    }
  }
  error = lost_ ? "der Gastgeber hat die Verbindung beendet" : "der Gastgeber antwortet nicht";
  return Answer::Refused;
}

}  // namespace kamrel::platform::net
