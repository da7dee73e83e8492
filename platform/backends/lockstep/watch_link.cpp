/*
 * Carries a watcher from the host's greeting to a running copy of its log, polling one FrameWay.
 * Meet() must come first, as it stores the salt and connection challenge from which TryCode()
 * makes its seal. After that every frame goes through Serve() to Take(), which treats it by
 * whether the welcome has come: before it, stray frames are dropped; after it, a frame out of
 * place sets failure_, which makes Lost() true for good. The way is held by reference and must
 * outlive the link.
 */
#include "platform/backends/lockstep/watch_link.h"

#include <algorithm>
#include <utility>

#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

namespace {

constexpr std::int64_t kGreetingNs = 5'000'000'000;
constexpr std::int64_t kAnswerNs = 20'000'000'000;
constexpr std::size_t kHashesKept = 32;

// The span only views `text`, so the string must outlive every use of it.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A message in the clear from the host, or nothing.
std::optional<WatchMessage> Clear(const std::string& bytes) {
  // Nothing comes back both for a sealed frame and for bytes that are no frame, so callers cannot
  // tell the two apart here; Take() goes on to try such a frame with the seal.
  std::string error;
  const std::optional<Frame> frame = DecodeFrame(BytesOf(bytes), error);
  if (!frame || frame->Sealed) return std::nullopt;
  return DecodeWatchMessage(frame->Body, error);
}

// Why the host turned the watcher away (German).
std::string RefusalText(const WatchRefusal& refusal, const ProgramIdentity& identity) {
  switch (refusal.Why) {
    case WatchRefusal::Reason::WrongCode:
      return "falscher Code; noch " + std::to_string(refusal.TriesLeft) + " Versuche";
    case WatchRefusal::Reason::TooMany: return "fünfmal ein falscher Code; der Gastgeber ist fort";
    case WatchRefusal::Reason::Barred:
      return "von hier kamen zu viele falsche Codes; der Gastgeber nimmt keinen mehr an";
    case WatchRefusal::Reason::Version:
      return "der Gastgeber spielt ein anderes KAMREL als " +
             IdentityText(identity.Version, identity.Build);
    case WatchRefusal::Reason::Full:
      return "beim Gastgeber schauen schon so viele zu, wie er zulässt";
  }
  return "der Gastgeber lässt niemanden zuschauen";
}

}  // namespace

std::unique_ptr<WatchLink> WatchLink::Meet(FrameWay& way, ProgramIdentity identity,
                                           const std::string& where, std::string& error) {
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<WatchLink> link(new WatchLink(way, std::move(identity)));
  const std::int64_t until = HostMonotonicNs() + kGreetingNs;
  // Asked once before the loop, since the greeting may already be waiting.
  std::optional<std::string> first = way.Take();
  while (!first && !way.Closed() && HostMonotonicNs() < until) {
    way.Await(until - HostMonotonicNs());
    first = way.Take();
  }
  if (!first) {
    error = way.Closed() ? "der Gastgeber auf " + where + " hat die Verbindung beendet"
                         : "der Gastgeber auf " + where + " grüßt nicht";
    return nullptr;
  }
  const std::optional<WatchMessage> message = Clear(*first);
  if (const auto* refusal = message ? std::get_if<WatchRefusal>(&*message) : nullptr) {
    error = RefusalText(*refusal, link->identity_);
    return nullptr;
  }
  const auto* hello = message ? std::get_if<WatchHello>(&*message) : nullptr;
  if (hello == nullptr) {
    error = "der Gastgeber auf " + where + " spricht anders";
    return nullptr;
  }
  if (hello->Version != link->identity_.Version || hello->Build != link->identity_.Build) {
    error = "der Gastgeber spielt " + IdentityText(hello->Version, hello->Build) + ", hier läuft " +
            IdentityText(link->identity_.Version, link->identity_.Build);
    return nullptr;
  }
  // Kept for every later try: the salt turns each code into a key, and the challenge ties that key
  // to this connection.
  link->salt_ = hello->CodeSalt;
  link->connection_ = hello->Connection;
  return link;
}

WatchLink::Answer WatchLink::TryCode(const JoinCode& code, std::string& error) {
  SessionKey key;
  if (!DeriveWatchKey(code, salt_, key)) {
    error = "zu wenig Speicher für den Schlüssel";
    return Answer::Refused;
  }
  // Each try replaces the seal, since another code gives another key.
  seal_.emplace(ConnectionKey(key, connection_), 1);
  way_.Send(seal_->Seal(WatchJoin{.Version = identity_.Version, .Build = identity_.Build}));
  trying_ = true;
  // An answer left from an earlier wrong code would otherwise end the loop below on its first
  // pass.
  answer_.reset();
  const std::int64_t until = HostMonotonicNs() + kAnswerNs;
  for (;;) {
    Serve();
    // The answer is looked at before Lost(), and again after the loop, so a refusal still counts
    // when the host closes the way right behind it.
    if (answer_ || Lost() || HostMonotonicNs() >= until) break;
    way_.Await(until - HostMonotonicNs());
  }
  trying_ = false;
  if (answer_) {
    error = answer_error_;
    return *answer_;
  }
  // What the host did wrong comes before the closed way, as the more telling reason when both
  // hold.
  error = !failure_.empty() ? "der Gastgeber sendet Unzulässiges (" + failure_ + ")"
          : way_.Closed()   ? "der Gastgeber hat die Verbindung beendet"
                            : "der Gastgeber antwortet nicht";
  return Answer::Refused;
}

void WatchLink::Serve() {
  while (std::optional<std::string> frame = way_.Take()) {
    // After a failure the frame just taken is dropped and nothing more changes the link's state.
    if (!failure_.empty()) return;
    Take(*frame);
  }
}

void WatchLink::Fail(std::string why) {
  // The first reason stands; later ones would only be its consequences.
  if (failure_.empty()) failure_ = std::move(why);
}

void WatchLink::Take(const std::string& frame) {
  if (!welcomed_) {
    // Before the welcome, a refusal comes in the clear; anything else in
    // the clear is nobody's word.
    if (const std::optional<WatchMessage> message = Clear(frame)) {
      // A refusal counts only while TryCode() waits for one; at other times it is dropped like the
      // rest of what comes in the clear.
      if (const auto* refusal = std::get_if<WatchRefusal>(&*message); refusal && trying_) {
        tries_left_ = refusal->TriesLeft;
        answer_ =
            refusal->Why == WatchRefusal::Reason::WrongCode ? Answer::WrongCode : Answer::Refused;
        answer_error_ = RefusalText(*refusal, identity_);
      }
      return;
    }
    // Before the first try there is no key to open a sealed frame with.
    if (!seal_) return;
  }
  const WatchSeal::Opening opening = seal_->Open(BytesOf(frame));
  if (opening.What != WatchSeal::Opening::Proof::Opened) {
    // Until the welcome a frame that does not open is passed over and the try goes on waiting;
    // afterwards it ends the link.
    if (!welcomed_) return;
    return Fail(opening.Why);
  }
  const WatchMessage& message = *opening.Message;
  ++heard_;
  if (!welcomed_) {
    const auto* welcome = std::get_if<WatchWelcome>(&message);
    if (welcome == nullptr) return Fail("eine Nachricht vor der Begrüßung");
    welcome_ = *welcome;
    welcomed_ = true;
    answer_ = Answer::Welcome;
    return;
  }
  if (const auto* part = std::get_if<WatchPart>(&message)) {
    // Parts must join without gap or overlap: with 1000 bytes received, only Offset 1000 is taken,
    // and 900 or 1100 fails. A part without bytes must name that offset too.
    if (part->Offset != received_) return Fail("ein Teil der Aufzeichnung außer der Reihe");
    fresh_ += part->Bytes;
    received_ += part->Bytes.size();
    if (part->HashAtNs >= 0) {
      hashes_[part->HashAtNs] = part->Hash;
      // The map is ordered by moment, so the 33rd hash pushes out the earliest one.
      if (hashes_.size() > kHashesKept) hashes_.erase(hashes_.begin());
    }
    if (part->HorizonNs < pending_horizon_ || part->Through < pending_through_) {
      return Fail("der Horizont ging zurück");
    }
    pending_horizon_ = part->HorizonNs;
    pending_through_ = part->Through;
    // The horizon holds only once the log is as long as its part says. With 700 bytes received and
    // Through 1000 it stays where it was; when the next 300 bytes come with Through still 1000, it
    // moves up. A newer part replaces the pending pair.
    if (received_ >= pending_through_) horizon_ = std::max(horizon_, pending_horizon_);
    return;
  }
  if (const auto* end = std::get_if<WatchEnd>(&message)) {
    told_ = *end;
    return;
  }
  // A second welcome ends up here as well, as do the kinds only a watcher sends.
  Fail("eine Nachricht, die an Zuschauer nicht geht");
}

bool WatchLink::AwaitLog(std::size_t bytes, std::int64_t ns) {
  const std::int64_t until = HostMonotonicNs() + ns;
  for (;;) {
    Serve();
    // Checked before the loss, so a log that is long enough counts even if the way has closed
    // since.
    if (received_ >= bytes) return true;
    if (Lost() || told_ || HostMonotonicNs() >= until) return false;
    way_.Await(until - HostMonotonicNs());
  }
}

void WatchLink::ForgetHashesBefore(std::int64_t at_ns) {
  // The hash at `at_ns` itself stays: of 10, 20 and 30, a call with 20 drops only 10.
  hashes_.erase(hashes_.begin(), hashes_.lower_bound(at_ns));
}

void WatchLink::Tell(std::int64_t at_ns) {
  // Before the welcome there may be no seal yet, and the dereference below needs one.
  if (!welcomed_ || Lost()) return;
  way_.Send(seal_->Seal(WatchSeen{.AtNs = at_ns}));
}

}  // namespace kamrel::platform::net
