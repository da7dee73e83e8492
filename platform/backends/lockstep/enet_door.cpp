#include "platform/backends/lockstep/enet_door.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

namespace {

// A ping unanswered this long was lost: the next one goes. Its answer still
// counts if it comes, so a round trip longer than this is measured too.
constexpr std::int64_t kPingPatienceNs = 250'000'000;
// Addresses whose wrong codes are remembered; beyond, the count starts anew.
constexpr std::size_t kAddressesKept = 256;

// The address a guest on the same network would reach: the first of this
// machine's IPv4 addresses that is up and no loopback, else its name.
std::string ReachableAddress() {
  ifaddrs* list = nullptr;
  std::string found;
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* i = list; i != nullptr && found.empty(); i = i->ifa_next) {
      if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
      if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr) found = text;
    }
    freeifaddrs(list);
  }
  if (found.empty()) {
    char name[256] = {};
    found = gethostname(name, sizeof(name) - 1) == 0 ? name : "localhost";
  }
  return found;
}

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

std::unique_ptr<EnetDoor> EnetDoor::Open(std::uint16_t port, ProgramIdentity identity,
                                         std::string& error) {
  std::unique_ptr<EnetEndpoint> endpoint =
      EnetEndpoint::Listen(port, kPlaces, kPlacesPerAddress, error);
  if (!endpoint) return nullptr;
  std::unique_ptr<EnetDoor> door(new EnetDoor(std::move(endpoint), port, std::move(identity)));
  door->NewCode();
  return door;
}

EnetDoor::EnetDoor(std::unique_ptr<EnetEndpoint> endpoint, std::uint16_t port,
                   ProgramIdentity identity)
    : endpoint_(std::move(endpoint)),
      port_(port),
      identity_(std::move(identity)),
      code_(JoinCode::Make()),
      address_(ReachableAddress()) {}

EnetDoor::~EnetDoor() {
  if (link_) link_->Close();
}

void EnetDoor::NewCode() {
  code_ = JoinCode::Make();
  salt_ = MakeSalt();
  tries_left_ = kTriesPerCode;
  DeriveKey(code_, salt_, key_);
}

void EnetDoor::Serve() { endpoint_->Serve(*this); }

DoorState EnetDoor::State() const {
  return {.Address = address_,
          .Port = port_,
          .Code = code_.Spoken(),
          .Typing = static_cast<int>(std::count_if(visitors_.begin(), visitors_.end(),
                                                   [](const Visitor& v) { return v.Typing; })),
          .TurnedAway = turned_away_};
}

EnetDoor::Visitor* EnetDoor::Find(ENetPeer* peer) {
  const auto at = std::find_if(visitors_.begin(), visitors_.end(),
                               [peer](const Visitor& v) { return v.Peer == peer; });
  return at == visitors_.end() ? nullptr : &*at;
}

void EnetDoor::Forget(ENetPeer* peer) {
  std::erase_if(visitors_, [peer](const Visitor& v) { return v.Peer == peer; });
  if (link_ && link_->Peer() == peer && !admitted_) {
    link_.reset();
    round_trips_.clear();
    ping_sent_ns_ = -1;
    pings_out_.fill(-1);
    measured_ = false;
  }
}

void EnetDoor::SendClear(ENetPeer* peer, const Message& message) {
  endpoint_->SendOrdered(peer, ClearFrameHead() + EncodeMessage(message));
}

void EnetDoor::TurnAway(ENetPeer* peer, Turned why, std::optional<Refusal> refusal) {
  if (refusal) SendClear(peer, *refusal);
  endpoint_->Part(peer);
  turned_away_ = why;
  Forget(peer);
}

// ---- What comes ----

void EnetDoor::Connected(ENetPeer* peer) {
  EnetEndpoint::Patience(peer, kMeetingPatienceMs);
  if (admitted_) {
    SendClear(peer, Refusal{.Why = Refusal::Reason::Taken, .CodeSalt = salt_});
    endpoint_->Part(peer);
    return;
  }
  Visitor visitor{.Peer = peer, .SinceNs = HostMonotonicNs(), .Connection = MakeChallenge()};
  SendClear(peer, Hello{.Version = identity_.Version,
                        .Build = identity_.Build,
                        .CodeSalt = salt_,
                        .Connection = visitor.Connection});
  visitors_.push_back(visitor);
}

void EnetDoor::Disconnected(ENetPeer* peer) {
  if (admitted_ && link_ && link_->Peer() == peer) link_->Gone();
  Forget(peer);
}

void EnetDoor::Received(ENetPeer* peer, bool, std::span<const std::uint8_t> bytes) {
  if (link_ && link_->Peer() == peer) {
    link_->Take(bytes);
  } else if (Visitor* visitor = admitted_ ? nullptr : Find(peer)) {
    FromVisitor(*visitor, bytes);
  }
}

void EnetDoor::FromVisitor(Visitor& visitor, std::span<const std::uint8_t> bytes) {
  std::string error;
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  // Junk, or any message in the clear but the one a guest sends: nothing
  // anybody could not have sent in the visitor's name.
  if (!frame) return;
  if (!frame->Sealed) {
    const std::optional<Message> message = DecodeMessage(frame->Body, error);
    if (message && std::holds_alternative<Typing>(*message)) visitor.Typing = true;
    return;
  }
  if (link_) {
    return TurnAway(visitor.Peer, Turned::Second,
                    Refusal{.Why = Refusal::Reason::Taken, .CodeSalt = salt_});
  }
  const SessionKey key = ConnectionKey(key_, visitor.Connection);
  Sealer sealer(key, 0);
  Opener opener(key, 1);
  const Opening opening = opener.Open(*frame, sealer);
  switch (opening.What) {
    case Proof::Nothing: return WrongCode(visitor);
    case Proof::Forged: return TurnAway(visitor.Peer, Turned::Forged, std::nullopt);
    case Proof::Opened: break;
  }
  const std::optional<Message> message = DecodeMessage(Span(opening.Message), error);
  const Join* join = message ? std::get_if<Join>(&*message) : nullptr;
  if (join == nullptr) return TurnAway(visitor.Peer, Turned::Garbled, std::nullopt);
  if (join->Version != identity_.Version || join->Build != identity_.Build) {
    return TurnAway(visitor.Peer, Turned::Version,
                    Refusal{.Why = Refusal::Reason::Version, .CodeSalt = salt_});
  }
  link_ = std::make_unique<EnetLink>(*endpoint_, visitor.Peer, sealer, opener, [this] { Serve(); });
  SendPing();
}

void EnetDoor::WrongCode(Visitor& visitor) {
  // A seal that does not open: the guest derived its key from another code.
  if (wrong_from_.size() >= kAddressesKept) wrong_from_.clear();
  if (++wrong_from_[EnetEndpoint::AddressOf(visitor.Peer)] >= kWrongCodesPerAddress) {
    return TurnAway(visitor.Peer, Turned::Barred,
                    Refusal{.Why = Refusal::Reason::Barred, .CodeSalt = salt_});
  }
  Refusal refusal{.Why = Refusal::Reason::WrongCode};
  if (--tries_left_ > 0) {
    turned_away_ = Turned::WrongCode;
  } else {
    turned_away_ = Turned::NewCode;
    NewCode();
    refusal.Why = Refusal::Reason::NewCode;
  }
  refusal.TriesLeft = static_cast<std::uint8_t>(tries_left_);
  refusal.CodeSalt = salt_;
  SendClear(visitor.Peer, refusal);
}

// ---- Measuring ----

void EnetDoor::SendPing() {
  ++ping_number_;
  ping_sent_ns_ = HostMonotonicNs();
  pings_out_[ping_number_] = ping_sent_ns_;
  link_->Send(Ping{.Number = ping_number_, .SentNs = ping_sent_ns_});
}

void EnetDoor::Measure() {
  while (const std::optional<Message> message = link_->Next()) {
    const Ping* pong = std::get_if<Ping>(&*message);
    if (pong == nullptr || !pong->Answer) {
      return TurnAway(link_->Peer(), Turned::Garbled, std::nullopt);
    }
    // Each ping's answer counts once, timed by the host's own note of when it went.
    const std::int64_t sent = std::exchange(pings_out_[pong->Number], -1);
    if (sent < 0) continue;
    round_trips_.push_back(HostMonotonicNs() - sent);
    if (static_cast<int>(round_trips_.size()) == kRoundTrips) {
      delay_ns_ = InputDelayNs(round_trips_);
      std::vector<std::int64_t> sorted = round_trips_;
      std::sort(sorted.begin(), sorted.end());
      one_way_ns_ = sorted[sorted.size() / 2] / 2;
      measured_ = true;
      return;
    }
    if (pong->Number == ping_number_) SendPing();
  }
  if (!link_->Failure().empty()) return TurnAway(link_->Peer(), Turned::Garbled, std::nullopt);
  if (ping_sent_ns_ >= 0 && HostMonotonicNs() - ping_sent_ns_ > kPingPatienceNs) SendPing();
}

bool EnetDoor::Service() {
  if (admitted_) return false;
  Serve();
  const std::int64_t now = HostMonotonicNs();
  for (std::size_t i = 0; i < visitors_.size();) {
    const Visitor& visitor = visitors_[i];
    const bool candidate = link_ && link_->Peer() == visitor.Peer;
    if (!visitor.Typing && !candidate && now - visitor.SinceNs > kTypingWithinNs) {
      endpoint_->Drop(visitor.Peer);
      visitors_.erase(visitors_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  if (link_ && !measured_) Measure();
  return measured_;
}

PeerLink& EnetDoor::Admit(const Welcome& welcome, const std::string& recording) {
  admitted_ = true;
  EnetEndpoint::Patience(link_->Peer(), kPlayPatienceMs);
  for (const Visitor& visitor : visitors_) {
    if (visitor.Peer == link_->Peer()) continue;
    SendClear(visitor.Peer, Refusal{.Why = Refusal::Reason::Taken, .CodeSalt = salt_});
    endpoint_->Part(visitor.Peer);
  }
  visitors_.clear();
  link_->Send(welcome);
  for (std::size_t at = 0; at < recording.size(); at += kRecordingPartBytes) {
    link_->Send(RecordingPart{.Bytes = recording.substr(at, kRecordingPartBytes)});
  }
  return *link_;
}

void EnetDoor::Shut() {
  for (const Visitor& visitor : visitors_) endpoint_->Part(visitor.Peer);
  visitors_.clear();
  link_.reset();
}

}  // namespace kamrel::platform::net
