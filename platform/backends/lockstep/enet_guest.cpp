/*
 * The guest's side of a meeting over an EnetEndpoint: Connect dials, waits for the greeting and
 * lets GuestMeeting check it, and TryCode then sends a Join for a code and waits for the verdict.
 * Both wait in ServeUntil, where the endpoint calls back into Connected, Disconnected and
 * Received; these set the members that the waiting conditions read. Once welcome, the seal moves
 * from the meeting into link_, and Received hands it each further frame from the host.
 */
#include "platform/backends/lockstep/enet_guest.h"

#include <utility>
#include <vector>

#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

namespace {

constexpr std::uint32_t kConnectMs = 5'000;
constexpr std::uint32_t kAnswerMs = 20'000;

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// peer_ is read from endpoint_, not from the moved-out parameter, so endpoint_ must stay declared
// before peer_.
EnetGuest::EnetGuest(std::unique_ptr<EnetEndpoint> endpoint, ProgramIdentity identity)
    : endpoint_(std::move(endpoint)), peer_(endpoint_->Dialled()), meeting_(std::move(identity)) {}

// A handshake that never finished is dropped without a goodbye; a live connection is parted, which
// the endpoint's destructor gives time to go through.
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
  EnetEndpoint::Patience(guest->peer_, static_cast<std::uint32_t>(kMeetingPatienceNs / 1'000'000));
  guest->ServeUntil(kConnectMs, [&] { return guest->greeting_ || guest->lost_; });
  if (!guest->greeting_) {
    error = "der Gastgeber auf " + where + " grüßt nicht";
    return nullptr;
  }
  if (!guest->meeting_.Greeted(BytesOf(*guest->greeting_), where, error)) return nullptr;
  SendOn(*guest->endpoint_, guest->peer_, GuestMeeting::TypingFrame());
  return guest;
}

void EnetGuest::Serve() { endpoint_->Serve(*this); }

template <typename Done>
void EnetGuest::ServeUntil(std::uint32_t ms, Done done) {
  // Widened before multiplying: 20'000 ms make 20'000'000'000 ns, more than 32 bits hold.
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
  if (link_) return link_->Take(bytes);
  if (!greeting_) {
    // The host's first word comes in order; anything before it is nobody's.
    if (!lossy) greeting_.emplace(bytes.begin(), bytes.end());
    return;
  }
  // Frames count towards a verdict just while TryCode waits for one; before that and after the
  // verdict they are dropped.
  if (!trying_ || answer_ != Answer::Pending) return;
  std::vector<OutFrame> out;
  answer_ = meeting_.Take(bytes, !lossy, out, error_);
  for (const OutFrame& frame : out) SendOn(*endpoint_, peer_, frame);
  if (answer_ == Answer::Welcome) {
    // What the host sends from now on is the session's.
    link_ = std::make_unique<EnetLink>(*endpoint_, peer_, std::move(meeting_.Link()),
                                       [this] { Serve(); });
    EnetEndpoint::Patience(peer_, kPlayPatienceMs);
  }
}

GuestLink::Answer EnetGuest::TryCode(const JoinCode& code, std::string& error) {
  OutFrame join;
  if (!meeting_.Try(code, join, error)) return Answer::Refused;
  trying_ = true;
  // Reset before the Join goes out, since Received writes the new verdict here while ServeUntil
  // runs.
  answer_ = Answer::Pending;
  error_.clear();
  SendOn(*endpoint_, peer_, join);
  ServeUntil(kAnswerMs, [&] { return answer_ != Answer::Pending || lost_; });
  trying_ = false;
  // The verdict is looked at before lost_: one that came just ahead of the disconnect still
  // counts.
  if (answer_ != Answer::Pending) {
    error = error_;
    return answer_;
  }
  error = lost_ ? "der Gastgeber hat die Verbindung beendet" : "der Gastgeber antwortet nicht";
  return Answer::Refused;
}

}  // namespace kamrel::platform::net
