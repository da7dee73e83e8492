#include "platform/backends/lockstep/meeting.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/cp437.h"

namespace kamrel::platform::net {

using namespace kamrel::literals;

namespace {

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ClearFrame(const Message& message) { return ClearFrameHead() + EncodeMessage(message); }

}  // namespace

std::int64_t InputDelayNs(std::vector<std::int64_t> round_trips_ns) {
  if (round_trips_ns.empty()) return kMinimumDelayNs;
  std::sort(round_trips_ns.begin(), round_trips_ns.end());
  const std::size_t rank =
      static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(round_trips_ns.size())));
  const std::int64_t p95 = round_trips_ns[std::max<std::size_t>(rank, 1) - 1];
  const std::int64_t jitter = (round_trips_ns.back() - round_trips_ns.front()) / 2;
  const std::int64_t delay = p95 / 2 + jitter + kMinimumDelayNs;
  // Whole milliseconds, rounded up: a little too much costs less than too little.
  return (std::max(kMinimumDelayNs, delay) + 999'999) / 1'000'000 * 1'000'000;
}

bool ParseHostAndPort(std::string_view text, std::string& host, std::uint16_t& port,
                      std::string& error) {
  port = kDefaultPort;
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || text.find(':') != colon) {
    host = text;
  } else {
    host = text.substr(0, colon);
    const std::string_view digits = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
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

std::string IdentityText(const std::string& version, const std::string& build) {
  return "KAMREL " + version + " (Bau " + build + ")";
}

// ---- SealedLink ----

OutFrame SealedLink::Seal(const Message& message) {
  // Pings go as the inputs will, to measure their way.
  const std::uint8_t channel =
      std::holds_alternative<Inputs>(message) || std::holds_alternative<Ping>(message)
          ? kLossyChannel
          : kOrderedChannel;
  return {channel, sealer_.Seal(channel, EncodeMessage(message))};
}

std::optional<Message> SealedLink::Open(std::span<const std::uint8_t> bytes, std::string& error) {
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  if (!frame) return std::nullopt;
  const std::optional<std::string> opened = opener_.Open(*frame, error);
  if (!opened) return std::nullopt;
  return DecodeMessage(BytesOf(*opened), error);
}

// ---- The door ----

std::string_view TurnedAwayText(TurnedAway why) {
  switch (why) {
    case TurnedAway::WrongCode: return "ein falscher Code"_cp;
    case TurnedAway::NewCode: return "fünfmal ein falscher Code: der Code ist neu"_cp;
    case TurnedAway::Version: return "ein anderes KAMREL"_cp;
    case TurnedAway::Forged: return "eine gefälschte Nachricht"_cp;
    case TurnedAway::Garbled: return "Unverständliches"_cp;
    case TurnedAway::Second: return "ein zweiter Gast"_cp;
    case TurnedAway::Silent: return "ein Gast ohne Antwort"_cp;
  }
  return {};
}

void DoorCode::New() {
  code_ = JoinCode::Make();
  salt_ = MakeSalt();
  tries_left_ = kTriesPerCode;
  DeriveKey(code_, salt_, key_);
}

Refusal DoorCode::WrongTry() {
  if (--tries_left_ > 0) {
    return {.Why = Refusal::Reason::WrongCode,
            .TriesLeft = static_cast<std::uint8_t>(tries_left_),
            .CodeSalt = salt_};
  }
  New();
  return {.Why = Refusal::Reason::NewCode,
          .TriesLeft = static_cast<std::uint8_t>(tries_left_),
          .CodeSalt = salt_};
}

// ---- HostMeeting ----

std::string HostMeeting::Greeting() const {
  return ClearFrame(
      Hello{.Version = identity_.Version, .Build = identity_.Build, .CodeSalt = code_.CodeSalt()});
}

std::string HostMeeting::RefusalFrame(Refusal::Reason why) const {
  return ClearFrame(Refusal{.Why = why, .CodeSalt = code_.CodeSalt()});
}

HostMeeting::Step HostMeeting::Take(std::span<const std::uint8_t> bytes, std::int64_t now_ns,
                                    std::vector<OutFrame>& out) {
  std::string error;
  if (link_) {
    const std::optional<Message> message = link_->Open(bytes, error);
    const Ping* pong = message ? std::get_if<Ping>(&*message) : nullptr;
    if (pong == nullptr || !pong->Answer) return {TurnedAway::Garbled, true};
    if (measured_) return {};
    // Each ping's answer counts once, timed by the host's own note of when it went.
    const std::int64_t sent = std::exchange(pings_out_[pong->Number], -1);
    if (sent < 0) return {};
    round_trips_.push_back(now_ns - sent);
    if (static_cast<int>(round_trips_.size()) == kRoundTrips) {
      delay_ns_ = InputDelayNs(round_trips_);
      std::vector<std::int64_t> sorted = round_trips_;
      std::sort(sorted.begin(), sorted.end());
      one_way_ns_ = sorted[sorted.size() / 2] / 2;
      measured_ = true;
    } else if (pong->Number == ping_number_) {
      SendPing(now_ns, out);
    }
    return {};
  }
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  if (!frame || !frame->Sealed) return {TurnedAway::Garbled, true};
  if (frame->Slot != 1) return {TurnedAway::Forged, true};
  Opener opener(code_.Key(), 1);
  const std::optional<std::string> opened = opener.Open(*frame, error);
  if (!opened) {
    // A seal that does not open: the guest derived its key from another code.
    const Refusal refusal = code_.WrongTry();
    out.push_back({kOrderedChannel, ClearFrame(refusal)});
    return {refusal.Why == Refusal::Reason::NewCode ? TurnedAway::NewCode : TurnedAway::WrongCode,
            false};
  }
  const std::optional<Message> message = DecodeMessage(BytesOf(*opened), error);
  const Join* join = message ? std::get_if<Join>(&*message) : nullptr;
  if (join == nullptr) return {TurnedAway::Garbled, true};
  if (join->Version != identity_.Version || join->Build != identity_.Build) {
    out.push_back({kOrderedChannel, RefusalFrame(Refusal::Reason::Version)});
    return {TurnedAway::Version, true};
  }
  // The Join opened: the link goes on from its counter.
  link_.emplace(code_.Key(), 0);
  std::string ignored;
  link_->Open(bytes, ignored);
  SendPing(now_ns, out);
  return {};
}

void HostMeeting::SendPing(std::int64_t now_ns, std::vector<OutFrame>& out) {
  ++ping_number_;
  ping_sent_ns_ = now_ns;
  pings_out_[ping_number_] = now_ns;
  out.push_back(link_->Seal(Ping{.Number = ping_number_, .SentNs = now_ns}));
}

void HostMeeting::Tick(std::int64_t now_ns, std::vector<OutFrame>& out) {
  if (link_ && !measured_ && ping_sent_ns_ >= 0 && now_ns - ping_sent_ns_ > kPingPatienceNs) {
    SendPing(now_ns, out);
  }
}

// ---- GuestMeeting ----

bool GuestMeeting::Greeted(std::span<const std::uint8_t> bytes, const std::string& where,
                           std::string& error) {
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  const std::optional<Message> message =
      frame && !frame->Sealed ? DecodeMessage(frame->Body, error) : std::nullopt;
  if (!message) {
    error = "der Gastgeber auf " + where + " spricht anders (" + error + ")";
    return false;
  }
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
  salt_ = hello->CodeSalt;
  if (hello->Version != identity_.Version || hello->Build != identity_.Build) {
    error = "der Gastgeber spielt " + IdentityText(hello->Version, hello->Build) + ", hier läuft " +
            IdentityText(identity_.Version, identity_.Build);
    return false;
  }
  return true;
}

bool GuestMeeting::Try(const JoinCode& code, OutFrame& frame, std::string& error) {
  SessionKey key;
  if (!DeriveKey(code, salt_, key)) {
    error = "zu wenig Speicher für den Schlüssel";
    return false;
  }
  link_.emplace(key, 1);
  welcomed_ = false;
  recording_.clear();
  frame = link_->Seal(Join{.Version = identity_.Version, .Build = identity_.Build});
  return true;
}

GuestMeeting::Answer GuestMeeting::Take(std::span<const std::uint8_t> bytes,
                                        std::vector<OutFrame>& out, std::string& error) {
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  if (frame && !frame->Sealed) {
    const std::optional<Message> message = DecodeMessage(frame->Body, error);
    const auto* refusal = message ? std::get_if<Refusal>(&*message) : nullptr;
    if (refusal == nullptr) {
      error = "der Gastgeber sendet Unerwartetes";
      return Answer::Refused;
    }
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
    }
    return Answer::Refused;
  }
  if (!link_) {
    error = "der Gastgeber sendet Unerwartetes";
    return Answer::Refused;
  }
  std::string failure;
  const std::optional<Message> message = link_->Open(bytes, failure);
  if (!message) {
    error = "der Gastgeber sendet Unzulässiges (" + failure + ")";
    return Answer::Refused;
  }
  if (const auto* ping = std::get_if<Ping>(&*message); ping != nullptr && !ping->Answer) {
    Ping pong = *ping;
    pong.Answer = true;
    out.push_back(link_->Seal(pong));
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
  return welcomed_ && recording_.size() == welcome_.RecordingBytes ? Answer::Welcome
                                                                   : Answer::Pending;
}

}  // namespace kamrel::platform::net
