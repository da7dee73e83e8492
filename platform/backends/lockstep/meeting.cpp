/*
 * Runs the exchange between host and guest from the first greeting to a proven, measured link. On
 * the host, Arrive registers a connection, Take passes its frames to FromVisitor until a Join
 * opens and from then on to link_, where Measure collects round trips; Admit then moves that link
 * out. On the guest, Greeted must come before Try, which uses the salt and challenge it stored,
 * and Take follows each Try. Time comes in as now_ns arguments, so the caller has to call Tick by
 * the moment NextTickNs gives.
 */
#include "platform/backends/lockstep/meeting.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace kamrel::platform::net {

namespace {

// Addresses whose wrong codes are remembered; beyond, the count starts anew.
constexpr std::size_t kAddressesKept = 256;

// A view, not a copy: `text` has to outlive the span.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string IdentityText(const std::string& version, const std::string& build) {
  return "KAMREL " + version + " (Bau " + build + ")";
}

std::int64_t InputDelayNs(std::vector<std::int64_t> round_trips_ns) {
  if (round_trips_ns.empty()) return kMinimumDelayNs;
  std::sort(round_trips_ns.begin(), round_trips_ns.end());
  // The rank counts from 1. Ten round trips give ceil(9.5) = 10, so the slowest one is the p95.
  const std::size_t rank =
      static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(round_trips_ns.size())));
  const std::int64_t p95 = round_trips_ns[std::max<std::size_t>(rank, 1) - 1];
  const std::int64_t jitter = (round_trips_ns.back() - round_trips_ns.front()) / 2;
  // Nine trips of 20 ms and one of 30 ms: p95 / 2 is 15 ms, the jitter 5 ms, and with the 25 ms
  // minimum D is 45 ms.
  const std::int64_t delay = p95 / 2 + jitter + kMinimumDelayNs;
  // Whole milliseconds, rounded up: a little too much costs less than too little.
  return (std::max(kMinimumDelayNs, delay) + 999'999) / 1'000'000 * 1'000'000;
}

bool ParseHostAndPort(std::string_view text, std::string& host, std::uint16_t& port,
                      std::string& error) {
  port = kDefaultPort;
  const std::size_t colon = text.rfind(':');
  // Text with more than one colon, such as the IPv6 address ::1, is taken whole as the host and
  // keeps the default port.
  if (colon == std::string_view::npos || text.find(':') != colon) {
    host = text;
  } else {
    host = text.substr(0, colon);
    const std::string_view digits = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check refuses trailing characters ("80x"), the error code an empty port ("host:"),
    // and the range 0 or 70000, which `unsigned` still holds.
    if (failed != std::errc() || end != digits.data() + digits.size() || value < 1 ||
        value > 65535) {
      error = "„" + std::string(digits) + "“ ist kein Port (1 bis 65535)";
      return false;
    }
    port = static_cast<std::uint16_t>(value);
  }
  if (host.empty()) {
    error = "es fehlt der Rechner, auf dem der Gastgeber spielt";
    return false;
  }
  return true;
}

OutFrame ClearFrame(const Message& message) {
  return {kOrderedChannel, ClearFrameHead() + EncodeMessage(message)};
}

// ---- SealedLink ----

OutFrame SealedLink::Seal(const Message& message) {
  // The channel goes into the seal as well as into the frame, so the two must be the same value.
  const std::uint8_t channel =
      std::holds_alternative<Inputs>(message) || std::holds_alternative<Ping>(message)
          ? kLossyChannel
          : kOrderedChannel;
  return {channel, sealer_.Seal(channel, EncodeMessage(message))};
}

void SealedLink::Take(std::span<const std::uint8_t> bytes) {
  // A failure is final: later frames are ignored, and Next holds back even messages queued before
  // it.
  if (!failure_.empty()) return;
  std::string error;
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  if (!frame) {
    ++dropped_;
    return;
  }
  Opening opening = opener_.Open(*frame, sealer_);
  switch (opening.What) {
    // Dropping leaves failure_ empty, so a stray or repeated datagram cannot end a working link,
    // while Forged below does.
    case Proof::Nothing: ++dropped_; return;
    case Proof::Forged: failure_ = opening.Why; return;
    case Proof::Opened: break;
  }
  std::optional<Message> message = DecodeMessage(BytesOf(opening.Message), error);
  if (!message) {
    failure_ = error;
    return;
  }
  inbox_.push_back(std::move(*message));
}

std::optional<Message> SealedLink::Next() {
  if (!failure_.empty() || inbox_.empty()) return std::nullopt;
  Message message = std::move(inbox_.front());
  inbox_.pop_front();
  return message;
}

void SealedLink::Fail(std::string why) {
  // The first reason stays; a later one does not replace it.
  if (failure_.empty()) failure_ = std::move(why);
}

// ---- The code ----

void DoorCode::New() {
  code_ = JoinCode::Make();
  salt_ = MakeSalt();
  tries_left_ = kTriesPerCode;
  // Comes last because the key is made from the code and salt just drawn.
  DeriveKey(code_, salt_, key_);
}

Refusal DoorCode::WrongTry(const std::string& from) {
  if (wrong_from_.size() >= kAddressesKept) wrong_from_.clear();
  // Checked before tries_left_ is touched: a wrong code from a barred address uses up no try of
  // the code shown.
  if (++wrong_from_[from] >= kWrongCodesPerAddress) {
    return {.Why = Refusal::Reason::Barred, .CodeSalt = salt_};
  }
  Refusal refusal{.Why = Refusal::Reason::WrongCode};
  // The fifth wrong try takes tries_left_ from 1 to 0, and New sets it to 5 again. The refusal is
  // filled in afterwards, so it carries 5 tries and the new salt, which the guest needs to derive
  // its next key.
  if (--tries_left_ <= 0) {
    New();
    refusal.Why = Refusal::Reason::NewCode;
  }
  refusal.TriesLeft = static_cast<std::uint8_t>(tries_left_);
  refusal.CodeSalt = salt_;
  return refusal;
}

// ---- The host's half ----

HostMeeting::Arrival HostMeeting::Arrive(Way& way, std::string address, std::int64_t now_ns) {
  if (admitted_ || shut_) {
    return {0, ClearFrame(Refusal{.Why = Refusal::Reason::Taken, .CodeSalt = code_.CodeSalt()})};
  }
  // Numbers start at 1, which leaves 0 free to mean "no visitor" in Arrival and in candidate_. A
  // connection is greeted even while a candidate is being measured, since that one may still
  // leave.
  const Visitor visitor = next_++;
  Guest& guest = guests_[visitor];
  guest.By = &way;
  guest.Address = std::move(address);
  guest.SinceNs = now_ns;
  guest.Connection = MakeChallenge();
  return {visitor, ClearFrame(Hello{.Version = identity_.Version,
                                    .Build = identity_.Build,
                                    .CodeSalt = code_.CodeSalt(),
                                    .Connection = guest.Connection})};
}

HostMeeting::Guest* HostMeeting::Find(Visitor visitor) {
  const auto found = guests_.find(visitor);
  return found == guests_.end() ? nullptr : &found->second;
}

// Null without a candidate, because 0 is not a key in guests_, and null again once Admit or Shut
// has emptied the map.
HostMeeting::Way* HostMeeting::CandidateWay() const {
  const auto found = guests_.find(candidate_);
  return found == guests_.end() ? nullptr : found->second.By;
}

int HostMeeting::Typing() const {
  return static_cast<int>(std::count_if(guests_.begin(), guests_.end(),
                                        [](const auto& entry) { return entry.second.Typing; }));
}

void HostMeeting::Forget(Visitor visitor) {
  guests_.erase(visitor);
  // Frees the place for the next guest, whose measuring must start from nothing; with candidate_
  // left set, later Joins would be answered with Taken. After admission these values stay, so that
  // the caller can still read them.
  if (visitor == candidate_ && !admitted_) {
    candidate_ = 0;
    link_.reset();
    round_trips_.clear();
    ping_sent_ns_ = -1;
    pings_out_.fill(-1);
    measured_ = false;
  }
}

void HostMeeting::Left(Visitor visitor) { Forget(visitor); }

void HostMeeting::Tell(Guest& guest, Visitor visitor, Refusal::Reason why) {
  guest.By->Send(visitor, ClearFrame(Refusal{.Why = why, .CodeSalt = code_.CodeSalt()}));
}

void HostMeeting::TurnAway(Visitor visitor, TurnedAway why, std::optional<Refusal::Reason> told) {
  Guest* guest = Find(visitor);
  if (guest == nullptr) return;
  // The refusal goes out before Part, which lets what was sent leave first. Forget comes last, as
  // it destroys the Guest that `guest` points to.
  if (told) Tell(*guest, visitor, *told);
  guest->By->Part(visitor);
  turned_away_ = why;
  Forget(visitor);
}

void HostMeeting::Take(Visitor visitor, std::span<const std::uint8_t> bytes, std::int64_t now_ns) {
  // After Admit the link belongs to the caller, so frames are no longer taken here.
  Guest* guest = admitted_ ? nullptr : Find(visitor);
  if (guest == nullptr) return;
  if (visitor == candidate_) {
    link_->Take(bytes);
    // Once measured, further messages wait in the link's inbox and move out with it in Admit.
    if (!measured_) Measure(now_ns);
    return;
  }
  FromVisitor(visitor, *guest, bytes, now_ns);
}

void HostMeeting::FromVisitor(Visitor visitor, Guest& guest, std::span<const std::uint8_t> bytes,
                              std::int64_t now_ns) {
  std::string error;
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  // Junk, or any message in the clear but the one a guest sends: nothing
  // anybody could not have sent in the visitor's name.
  if (!frame) return;
  if (!frame->Sealed) {
    const std::optional<Message> message = DecodeMessage(frame->Body, error);
    if (message && std::holds_alternative<net::Typing>(*message)) guest.Typing = true;
    return;
  }
  // Answered before any key is made, so a latecomer's Join costs no try, whether its code is right
  // or wrong.
  if (candidate_ != 0) return TurnAway(visitor, TurnedAway::Second, Refusal::Reason::Taken);
  // Made anew for each sealed frame, from the code now shown and this connection's challenge, so a
  // guest can try again after a wrong code. The host seals as slot 0 and opens slot 1, the mirror
  // of GuestMeeting::Try.
  const SessionKey key = ConnectionKey(code_.Key(), guest.Connection);
  Sealer sealer(key, 0);
  Opener opener(key, 1);
  const Opening opening = opener.Open(*frame, sealer);
  switch (opening.What) {
    case Proof::Nothing: {
      // A seal that does not open: the guest derived its key from another code.
      const Refusal refusal = code_.WrongTry(guest.Address);
      // Only a barred address loses its connection. After WrongCode or NewCode the visitor stays
      // in guests_ and may send another Join.
      switch (refusal.Why) {
        case Refusal::Reason::Barred:
          return TurnAway(visitor, TurnedAway::Barred, Refusal::Reason::Barred);
        case Refusal::Reason::NewCode: turned_away_ = TurnedAway::NewCode; break;
        default: turned_away_ = TurnedAway::WrongCode; break;
      }
      guest.By->Send(visitor, ClearFrame(refusal));
      return;
    }
    case Proof::Forged: return TurnAway(visitor, TurnedAway::Forged);
    case Proof::Opened: break;
  }
  const std::optional<Message> message = DecodeMessage(BytesOf(opening.Message), error);
  const Join* join = message ? std::get_if<Join>(&*message) : nullptr;
  if (join == nullptr) return TurnAway(visitor, TurnedAway::Garbled);
  // Version and build must both match exactly; the right code alone does not let a guest in.
  if (join->Version != identity_.Version || join->Build != identity_.Build) {
    return TurnAway(visitor, TurnedAway::Version, Refusal::Reason::Version);
  }
  // Both must be set before SendPing, which finds the way through candidate_ and seals with link_.
  // The link takes over the very sealer and opener that handled the Join, so their state carries
  // on.
  candidate_ = visitor;
  link_.emplace(sealer, opener);
  SendPing(now_ns);
}

void HostMeeting::SendPing(std::int64_t now_ns) {
  // Wraps from 255 to 0, which matches the 256 entries of pings_out_.
  ++ping_number_;
  ping_sent_ns_ = now_ns;
  pings_out_[ping_number_] = now_ns;
  CandidateWay()->Send(candidate_, link_->Seal(Ping{.Number = ping_number_, .SentNs = now_ns}));
}

void HostMeeting::Measure(std::int64_t now_ns) {
  // Next also returns nothing when the link has failed, which is why Failure is looked at after
  // the loop.
  while (const std::optional<Message> message = link_->Next()) {
    const Ping* pong = std::get_if<Ping>(&*message);
    if (pong == nullptr || !pong->Answer) return TurnAway(candidate_, TurnedAway::Garbled);
    // Each ping's answer counts once, timed by the host's own note of when it went.
    const std::int64_t sent = std::exchange(pings_out_[pong->Number], -1);
    // A second answer to the same ping, or one to a number not outstanding, is skipped without
    // ending the meeting.
    if (sent < 0) continue;
    round_trips_.push_back(now_ns - sent);
    // A ping lost on the way is pinged anew and never counted; over an
    // ordered way the lost one comes back late, as its retransmission: one
    // more is measured there and the slowest left out, so that one loss
    // while measuring does not make D a quarter of a second.
    const bool ordered = CandidateWay()->Ordered();
    // Ten trips are needed on a lossy way, eleven on an ordered one, where the slowest is then
    // removed to leave ten.
    if (static_cast<int>(round_trips_.size()) == kRoundTrips + (ordered ? 1 : 0)) {
      std::vector<std::int64_t> sorted = round_trips_;
      std::sort(sorted.begin(), sorted.end());
      if (ordered) sorted.pop_back();
      delay_ns_ = InputDelayNs(sorted);
      // Half the median trip: of ten sorted values the one at index 5, so 24 ms there gives 12 ms
      // one way.
      one_way_ns_ = sorted[sorted.size() / 2] / 2;
      measured_ = true;
      return;
    }
    // Keeps a single chain of pings. If ping 3 is late and Tick has sent 4, the answer to 3 is
    // counted but starts no ping; the answer to 4 does.
    if (pong->Number == ping_number_) SendPing(now_ns);
  }
  if (!link_->Failure().empty()) TurnAway(candidate_, TurnedAway::Garbled);
}

void HostMeeting::Tick(std::int64_t now_ns) {
  if (admitted_) return;
  if (candidate_ != 0 && !measured_ && ping_sent_ns_ >= 0 &&
      now_ns - ping_sent_ns_ > kPingPatienceNs) {
    SendPing(now_ns);
  }
  for (auto it = guests_.begin(); it != guests_.end();) {
    const auto& [visitor, guest] = *it;
    // A visitor whose player types may take any time, and the candidate is past this limit. As the
    // candidate is not erased here, the measuring state needs no reset through Forget.
    if (!guest.Typing && visitor != candidate_ && now_ns - guest.SinceNs > kTypingWithinNs) {
      guest.By->Drop(visitor);
      it = guests_.erase(it);
    } else {
      ++it;
    }
  }
}

std::int64_t HostMeeting::NextTickNs() const {
  std::int64_t next = -1;
  const auto sooner = [&next](std::int64_t at) { next = next < 0 ? at : std::min(next, at); };
  if (admitted_) return next;
  if (candidate_ != 0 && !measured_ && ping_sent_ns_ >= 0) {
    // Tick acts when more than the patience has passed, hence the 1: for a ping sent at 0 it is
    // due at 250'000'001 ns. Waking a nanosecond earlier would find nothing to do.
    sooner(ping_sent_ns_ + kPingPatienceNs + 1);
  }
  for (const auto& [visitor, guest] : guests_) {
    if (!guest.Typing && visitor != candidate_) sooner(guest.SinceNs + kTypingWithinNs + 1);
  }
  return next;
}

// Needs a candidate whose connection is still there, as its way and link_ are used unchecked;
// Measured says when one is ready.
SealedLink HostMeeting::Admit(const Welcome& welcome, const std::string& recording) {
  admitted_ = true;
  Way& way = *CandidateWay();
  // The welcome has to precede the recording, since the guest refuses a part that comes before it.
  // Its RecordingBytes must equal the size of `recording`: the guest waits for exactly that many
  // bytes.
  way.Send(candidate_, link_->Seal(welcome));
  for (std::size_t at = 0; at < recording.size(); at += kRecordingPartBytes) {
    way.Send(candidate_,
             link_->Seal(RecordingPart{.Bytes = recording.substr(at, kRecordingPartBytes)}));
  }
  for (auto& [visitor, guest] : guests_) {
    if (visitor == candidate_) continue;
    Tell(guest, visitor, Refusal::Reason::Taken);
    guest.By->Part(visitor);
  }
  // Removes the admitted guest too, so CandidateWay gives null from here on, while Candidate still
  // returns its number.
  guests_.clear();
  return std::move(*link_);
}

// Parts everybody, a measured candidate included, without a refusal; later arrivals get Taken from
// Arrive.
void HostMeeting::Shut() {
  shut_ = true;
  for (auto& [visitor, guest] : guests_) guest.By->Part(visitor);
  guests_.clear();
  candidate_ = 0;
  link_.reset();
  round_trips_.clear();
  ping_sent_ns_ = -1;
  pings_out_.fill(-1);
  measured_ = false;
}

// ---- The guest's half ----

bool GuestMeeting::Greeted(std::span<const std::uint8_t> bytes, const std::string& where,
                           std::string& error) {
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  const std::optional<Message> message =
      frame && !frame->Sealed ? DecodeMessage(frame->Body, error) : std::nullopt;
  if (!message) {
    error = "der Gastgeber auf " + where + " spricht anders (" + error + ")";
    return false;
  }
  // Looked at before the greeting, because a host that is taken sends this in place of a Hello.
  if (const auto* refusal = std::get_if<Refusal>(&*message);
      refusal != nullptr && refusal->Why == Refusal::Reason::Taken) {
    error = "beim Gastgeber auf " + where + " spielt schon jemand mit";
    return false;
  }
  const auto* hello = std::get_if<Hello>(&*message);
  if (hello == nullptr) {
    error = "der Gastgeber auf " + where + " grüßt nicht";
    return false;
  }
  if (hello->Version != identity_.Version || hello->Build != identity_.Build) {
    error = "der Gastgeber spielt " + IdentityText(hello->Version, hello->Build) + ", hier läuft " +
            IdentityText(identity_.Version, identity_.Build);
    return false;
  }
  // Stored only when every check has passed; Try derives its key from both.
  salt_ = hello->CodeSalt;
  connection_ = hello->Connection;
  return true;
}

// Has to reach the host within kTypingWithinNs of connecting, or Tick drops the connection while
// the player is still typing.
OutFrame GuestMeeting::TypingFrame() { return ClearFrame(net::Typing{}); }

bool GuestMeeting::Try(const JoinCode& code, OutFrame& frame, std::string& error) {
  SessionKey code_key;
  if (!DeriveKey(code, salt_, code_key)) {
    error = "zu wenig Speicher für den Schlüssel";
    return false;
  }
  // A new link for each try, so neither a failure nor queued messages of an earlier one carry
  // over.
  link_.emplace(ConnectionKey(code_key, connection_), 1);
  welcomed_ = false;
  recording_.clear();
  frame = link_->Seal(Join{.Version = identity_.Version, .Build = identity_.Build});
  return true;
}

GuestMeeting::Answer GuestMeeting::Take(std::span<const std::uint8_t> bytes, bool ordered,
                                        std::vector<OutFrame>& out, std::string& error) {
  std::string ignored;
  const std::optional<Frame> frame = DecodeFrame(bytes, ignored);
  // A refusal comes in the clear, before the end of the connection it
  // gives the reason for; anything else in the clear is nobody's word.
  if (frame && !frame->Sealed && ordered && !welcomed_) {
    const std::optional<Message> message = DecodeMessage(frame->Body, ignored);
    const auto* refusal = message ? std::get_if<Refusal>(&*message) : nullptr;
    if (refusal == nullptr) return Answer::Pending;
    // The link of the refused code is finished: sealed frames give Pending until Try makes
    // another. The salt is replaced because a new code comes with a new one, and the old salt
    // would yield a wrong key even for the right code.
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
  if (!link_) return Answer::Pending;
  link_->Take(bytes);
  if (!link_->Failure().empty()) {
    error = "der Gastgeber sendet Unzulässiges (" + link_->Failure() + ")";
    return Answer::Refused;
  }
  // One call is enough, as a frame adds at most one message to the inbox.
  const std::optional<Message> message = link_->Next();
  if (!message) return Answer::Pending;
  if (const auto* ping = std::get_if<Ping>(&*message); ping != nullptr && !ping->Answer) {
    // Goes back with its number unchanged, by which the host finds when it sent the ping.
    Ping pong = *ping;
    pong.Answer = true;
    out.push_back(link_->Seal(pong));
  } else if (const auto* welcome = std::get_if<Welcome>(&*message); welcome && !welcomed_) {
    welcome_ = *welcome;
    welcomed_ = true;
    // Checked on the announced size, before any part is stored; together with the check on each
    // part it bounds recording_.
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
    // Reached by a second welcome, a part before the welcome, or a ping that is itself an answer.
    error = "der Gastgeber sendet Unerwartetes";
    return Answer::Refused;
  }
  // A welcome that announces 0 bytes completes the meeting at once; otherwise the part that brings
  // the total to the announced size does.
  return welcomed_ && recording_.size() == welcome_.RecordingBytes ? Answer::Welcome
                                                                   : Answer::Pending;
}

}  // namespace kamrel::platform::net
