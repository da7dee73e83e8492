/*
 * Turns the watchers' messages into bytes and back, and wraps them in clear or sealed frames. A
 * message is one kind byte and then its fields in a fixed order, without names or a total length,
 * so Encoder and DecodeBody() must change together. Decoding is strict: a value out of range, a
 * missing field or a byte too many yields no message. WatchSeal puts the same encoding inside the
 * sealed frames and sorts what fails to open into Nothing or Unlawful.
 */
#include "platform/backends/lockstep/watch_messages.h"

#include "platform/backends/lockstep/message_fields.h"
#include "platform/machine/byte_codec.h"
#include "platform/recording/recorded_game.h"

namespace kamrel::platform::net {

namespace {

using fields::PutSixteenBytes;
using fields::PutTime;
using fields::SixteenBytes;
using fields::Time;
using fields::VersionText;

// Apart from the players' kinds (1 to 10): a players' message on a
// watcher's way is no message at all.
enum class Kind : std::uint8_t {
  // DecodeWatchMessage() checks a kind against Hello and End alone, so these values must stay
  // without gaps, with Hello the lowest and End the highest.
  Hello = 0x21,
  Refusal = 0x22,
  Join = 0x23,
  Welcome = 0x24,
  Part = 0x25,
  Seen = 0x26,
  End = 0x27,
};

constexpr std::uint8_t kOwnPointer = 0x01;

bool Length(ByteCursor& in, std::uint32_t& value) {
  std::uint64_t wide = 0;
  // The bound is tested on the wide value, before the cast: cut to 32 bits first, 2^32 + 5 would
  // pass as 5.
  if (!in.Varint(wide) || wide > kRecordingMaxBytes) return false;
  value = static_cast<std::uint32_t>(wide);
  return true;
}

// std::visit picks the overload by the message's type, so a type added to WatchMessage without one
// here does not compile.
struct Encoder {
  std::string& out;

  void Put(Kind kind) { PutU8(out, static_cast<std::uint8_t>(kind)); }
  void operator()(const WatchHello& m) {
    Put(Kind::Hello);
    PutText(out, m.Version);
    PutText(out, m.Build);
    PutSixteenBytes(out, m.CodeSalt);
    PutSixteenBytes(out, m.Connection);
  }
  void operator()(const WatchRefusal& m) {
    Put(Kind::Refusal);
    PutU8(out, static_cast<std::uint8_t>(m.Why));
    PutU8(out, m.TriesLeft);
  }
  void operator()(const WatchJoin& m) {
    Put(Kind::Join);
    PutText(out, m.Version);
    PutText(out, m.Build);
  }
  void operator()(const WatchWelcome& m) {
    Put(Kind::Welcome);
    PutTime(out, m.StartNs);
    PutVarint(out, m.LogBytes);
    PutVarint(out, m.HeaderBytes);
    PutU8(out, m.OwnPointer ? kOwnPointer : 0);
  }
  void operator()(const WatchPart& m) {
    Put(Kind::Part);
    PutVarint(out, m.Offset);
    // The length has 16 bits and the cast would drop any above them; the sender must keep a part
    // within kWatchPartBytes, beyond which the decoder turns it away.
    PutU16(out, static_cast<std::uint16_t>(m.Bytes.size()));
    out.append(m.Bytes);
    PutVarint(out, m.Through);
    PutTime(out, m.HorizonNs);
    // A negative moment means no hash: a single 0 byte goes out, and the decoder leaves HashAtNs
    // at its default of -1.
    if (m.HashAtNs < 0) {
      PutU8(out, 0);
    } else {
      PutU8(out, 1);
      PutTime(out, m.HashAtNs);
      PutU64(out, m.Hash);
    }
  }
  void operator()(const WatchSeen& m) {
    Put(Kind::Seen);
    PutTime(out, m.AtNs);
  }
  void operator()(const WatchEnd& m) {
    Put(Kind::End);
    PutU8(out, static_cast<std::uint8_t>(m.Why));
  }
};

std::optional<WatchMessage> DecodeBody(Kind kind, ByteCursor& in, std::string& error) {
  const auto cut = [&error]() -> std::optional<WatchMessage> {
    error = "unvollständige Nachricht";
    return std::nullopt;
  };
  switch (kind) {
    case Kind::Hello: {
      WatchHello m;
      if (!VersionText(in, m.Version) || !VersionText(in, m.Build) ||
          !SixteenBytes(in, m.CodeSalt) || !SixteenBytes(in, m.Connection)) {
        return cut();
      }
      return m;
    }
    case Kind::Refusal: {
      WatchRefusal m;
      std::uint8_t why = 0;
      if (!in.U8(why) || !in.U8(m.TriesLeft)) return cut();
      // Checked before the cast, so that no value outside the enum reaches a switch over the
      // reasons: 0 and 6 are both turned away.
      if (why < static_cast<std::uint8_t>(WatchRefusal::Reason::WrongCode) ||
          why > static_cast<std::uint8_t>(WatchRefusal::Reason::Full)) {
        error = "unbekannter Grund der Absage";
        return std::nullopt;
      }
      m.Why = static_cast<WatchRefusal::Reason>(why);
      return m;
    }
    case Kind::Join: {
      WatchJoin m;
      if (!VersionText(in, m.Version) || !VersionText(in, m.Build)) return cut();
      return m;
    }
    case Kind::Welcome: {
      WatchWelcome m;
      std::uint8_t flags = 0;
      if (!Time(in, m.StartNs) || !Length(in, m.LogBytes) || !Length(in, m.HeaderBytes) ||
          !in.U8(flags)) {
        return cut();
      }
      // Unknown flag bits are refused rather than ignored: 0x01 passes, 0x03 does not. The header
      // is the start of the log and so cannot be longer than it.
      if ((flags & ~kOwnPointer) != 0 || m.HeaderBytes > m.LogBytes) {
        error = "unstimmige Begrüßung";
        return std::nullopt;
      }
      m.OwnPointer = flags & kOwnPointer;
      return m;
    }
    case Kind::Part: {
      WatchPart m;
      std::uint16_t size = 0;
      std::uint8_t hashed = 0;
      if (!Length(in, m.Offset) || !in.U16(size) || size > kWatchPartBytes ||
          !in.Bytes(size, m.Bytes) || !Length(in, m.Through) || !Time(in, m.HorizonNs) ||
          !in.U8(hashed) || hashed > 1) {
        return cut();
      }
      if (hashed == 1 && (!Time(in, m.HashAtNs) || !in.U64(m.Hash))) return cut();
      // The log must reach at least to the end of this part's own bytes: Offset 1000 with 200
      // bytes needs a Through of 1200 or more.
      if (m.Through < m.Offset + m.Bytes.size()) {
        error = "ein Teil der Aufzeichnung hinter ihrem Ende";
        return std::nullopt;
      }
      return m;
    }
    case Kind::Seen: {
      WatchSeen m;
      if (!Time(in, m.AtNs)) return cut();
      return m;
    }
    case Kind::End: {
      WatchEnd m;
      std::uint8_t why = 0;
      if (!in.U8(why)) return cut();
      if (why < static_cast<std::uint8_t>(WatchEnd::Reason::Behind) ||
          why > static_cast<std::uint8_t>(WatchEnd::Reason::TooLong)) {
        error = "unbekannter Grund des Abschieds";
        return std::nullopt;
      }
      m.Why = static_cast<WatchEnd::Reason>(why);
      return m;
    }
  }
  error = "keine Nachricht an oder von Zuschauern";
  return std::nullopt;
}

}  // namespace

std::string EncodeWatchMessage(const WatchMessage& message) {
  std::string out;
  std::visit(Encoder{out}, message);
  return out;
}

std::optional<WatchMessage> DecodeWatchMessage(std::span<const std::uint8_t> bytes,
                                               std::string& error) {
  ByteCursor in(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::uint8_t kind = 0;
  if (!in.U8(kind) || kind < static_cast<std::uint8_t>(Kind::Hello) ||
      kind > static_cast<std::uint8_t>(Kind::End)) {
    error = "keine Nachricht an oder von Zuschauern";
    return std::nullopt;
  }
  std::optional<WatchMessage> message = DecodeBody(static_cast<Kind>(kind), in, error);
  // Bytes left over make the whole message void, even though its fields were read well.
  if (message && !in.AtEnd()) {
    error = "Daten nach dem Ende der Nachricht";
    return std::nullopt;
  }
  return message;
}

std::string ClearWatchFrame(const WatchMessage& message) {
  return ClearFrameHead() + EncodeWatchMessage(message);
}

std::string WatchSeal::Seal(const WatchMessage& message) {
  // Every message goes out on the one ordered channel, the only one Open() accepts.
  return sealer_.Seal(kOrderedChannel, EncodeWatchMessage(message));
}

WatchSeal::Opening WatchSeal::Open(std::span<const std::uint8_t> bytes) {
  using P = Opening::Proof;
  std::string error;
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  // The frame's form and channel are judged before any key is used, so these two refusals do not
  // depend on the code.
  if (!frame || !frame->Sealed) return {P::Unlawful, {}, frame ? "unversiegelte Nachricht" : error};
  if (frame->Channel != kOrderedChannel) return {P::Unlawful, {}, "Nachricht außer der Reihe"};
  Opening result;
  const net::Opening opening = opener_.Open(*frame, sealer_);
  // The opener's verdicts are mapped, not passed on: a forged frame becomes Unlawful, while one
  // that proves nothing stays Nothing, which lets a caller tell a wrong code from a breach.
  switch (opening.What) {
    case Proof::Opened: break;
    case Proof::Forged: return {P::Unlawful, {}, opening.Why};
    case Proof::Nothing: return {P::Nothing, {}, opening.Why};
  }
  result.Message = DecodeWatchMessage(
      {reinterpret_cast<const std::uint8_t*>(opening.Message.data()), opening.Message.size()},
      result.Why);
  // A frame may open and still hold no message of this protocol; that is Unlawful, with the
  // decoder's reason in Why.
  result.What = result.Message ? P::Opened : P::Unlawful;
  return result;
}

}  // namespace kamrel::platform::net
