/*
 * Turns the lockstep's messages into bytes and back, and writes and reads the heads of the frames
 * around them. EncodeMessage visits the variant with Encoder, which puts a kind byte and then the
 * fields; DecodeMessage reads that byte, lets DecodeBody read the fields in the same order, and
 * accepts the result only if no byte is left over. Frames are a layer of their own: DecodeFrame
 * splits bytes into head and body without looking into the body. Nothing is kept between calls,
 * and a failed decode is an empty optional with a German text in `error`.
 */
#include "platform/backends/lockstep/net_messages.h"

#include <string_view>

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

constexpr std::string_view kMagic = "KJ";
// The fourth byte of a frame. It decides whether the head ends there (4 bytes) or goes on with
// slot, channel and counter (14 bytes).
constexpr std::uint8_t kClear = 0;
constexpr std::uint8_t kSealed = 1;
constexpr std::uint8_t kWelcomeOwnPointer = 0x01;

// The first byte of an encoded message, so the values are wire format. DecodeMessage tests the
// range from Hello to Typing before its cast: a kind added after Typing must move that bound too,
// or it is refused as unknown.
enum class Kind : std::uint8_t {
  Hello = 1,
  Refusal = 2,
  Join = 3,
  Ping = 4,
  Welcome = 5,
  RecordingPart = 6,
  Ready = 7,
  Inputs = 8,
  Leave = 9,
  Typing = 10,
};

// Reads a varint that must fit in 32 bits: 4294967295 is taken, 4294967296 refused. On failure
// `value` stays as it was.
bool Count(ByteCursor& in, std::uint32_t& value) {
  std::uint64_t wide = 0;
  if (!in.Varint(wide) || wide > UINT32_MAX) return false;
  value = static_cast<std::uint32_t>(wide);
  return true;
}

// One overload for each alternative of Message, so std::visit does not compile when a new message
// lacks one. The order of the puts must match the order of the reads in DecodeBody and
// DecodeInputs.
struct Encoder {
  std::string& out;

  void operator()(const Hello& m) {
    PutU8(out, static_cast<std::uint8_t>(Kind::Hello));
    PutText(out, m.Version);
    PutText(out, m.Build);
    PutSixteenBytes(out, m.CodeSalt);
    PutSixteenBytes(out, m.Connection);
  }
  void operator()(const Refusal& m) {
    PutU8(out, static_cast<std::uint8_t>(Kind::Refusal));
    PutU8(out, static_cast<std::uint8_t>(m.Why));
    PutU8(out, m.TriesLeft);
    PutSixteenBytes(out, m.CodeSalt);
  }
  void operator()(const Join& m) {
    PutU8(out, static_cast<std::uint8_t>(Kind::Join));
    PutText(out, m.Version);
    PutText(out, m.Build);
  }
  void operator()(const Ping& m) {
    PutU8(out, static_cast<std::uint8_t>(Kind::Ping));
    PutU8(out, m.Number);
    PutU64(out, static_cast<std::uint64_t>(m.SentNs));
    PutU8(out, m.Answer ? 1 : 0);
  }
  void operator()(const Welcome& m) {
    PutU8(out, static_cast<std::uint8_t>(Kind::Welcome));
    PutTime(out, m.DelayNs);
    PutTime(out, m.StartNs);
    PutU32(out, m.RecordingBytes);
    PutU8(out, m.OwnPointer ? kWelcomeOwnPointer : 0);
  }
  void operator()(const RecordingPart& m) {
    PutU8(out, static_cast<std::uint8_t>(Kind::RecordingPart));
    // The decoder takes at most kRecordingPartBytes, so whoever cuts the recording into parts has
    // to keep to that size.
    PutU16(out, static_cast<std::uint16_t>(m.Bytes.size()));
    out.append(m.Bytes);
  }
  void operator()(const Ready&) { PutU8(out, static_cast<std::uint8_t>(Kind::Ready)); }
  void operator()(const Typing&) { PutU8(out, static_cast<std::uint8_t>(Kind::Typing)); }
  void operator()(const Inputs& m) {
    PutU8(out, static_cast<std::uint8_t>(Kind::Inputs));
    PutVarint(out, m.Number);
    PutTime(out, m.HorizonNs);
    PutVarint(out, m.Received);
    PutVarint(out, m.First);
    PutU8(out, static_cast<std::uint8_t>(m.List.size()));
    // Times go out as the distance from the input before, the first from zero: stamps 1000, 1500,
    // 1500 become 1000, 500, 0. The list therefore has to be in order of time.
    std::int64_t last = 0;
    for (const StampedInput& input : m.List) {
      PutU8(out, static_cast<std::uint8_t>(input.Input.What));
      PutTime(out, input.AtNs - last);
      last = input.AtNs;
      PutInputBody(out, input.Input, false);
    }
    // Without a hash a single zero byte stands here, and the reader keeps its default of -1.
    if (m.HashAtNs < 0) {
      PutU8(out, 0);
    } else {
      PutU8(out, 1);
      PutTime(out, m.HashAtNs);
      PutU64(out, m.Hash);
    }
  }
  void operator()(const Leave& m) {
    PutU8(out, static_cast<std::uint8_t>(Kind::Leave));
    PutU8(out, static_cast<std::uint8_t>(m.Why));
    PutTime(out, m.AtNs);
  }
};

// Reads what Encoder wrote for Inputs. One damaged input discards the whole message, so the caller
// never sees part of a list.
std::optional<Message> DecodeInputs(ByteCursor& in, std::string& error) {
  Inputs m;
  std::uint8_t count = 0;
  if (!Count(in, m.Number) || !Time(in, m.HorizonNs) || !Count(in, m.Received) ||
      !Count(in, m.First) || !in.U8(count)) {
    error = "unvollständige Eingaben";
    return std::nullopt;
  }
  // The byte could say up to 255; testing it here bounds the loop and the list before any input is
  // read.
  if (count > kMaxInputsPerMessage) {
    error = "zu viele Eingaben in einer Nachricht";
    return std::nullopt;
  }
  std::int64_t at = 0;
  for (int i = 0; i < count; ++i) {
    StampedInput input;
    std::uint8_t kind = 0;
    std::int64_t step = 0;
    if (!in.U8(kind) || !KnownInputKind(kind)) {
      error = "unbekannte Art von Eingabe";
      return std::nullopt;
    }
    // Compared with what is left up to the limit, not added first, so the sum cannot overflow.
    // With `at` 100 below kRecordingMaxNs, a step of 100 passes and 101 is refused.
    if (!Time(in, step) || step > kRecordingMaxNs - at) {
      error = "unvollständige Eingaben";
      return std::nullopt;
    }
    at += step;
    input.AtNs = at;
    input.Input.What = static_cast<MachineInput::Kind>(kind);
    std::string damage;
    const BodyRead read = ReadInputBody(in, input.Input, false, damage);
    if (read != BodyRead::Whole) {
      error = read == BodyRead::Cut ? "unvollständige Eingaben" : damage;
      return std::nullopt;
    }
    m.List.push_back(input);
  }
  std::uint8_t hashed = 0;
  if (!in.U8(hashed) || hashed > 1) {
    error = "unvollständige Eingaben";
    return std::nullopt;
  }
  if (hashed == 1) {
    if (!Time(in, m.HashAtNs) || !in.U64(m.Hash)) {
      error = "unvollständige Eingaben";
      return std::nullopt;
    }
  }
  return m;
}

std::optional<Message> DecodeBody(Kind kind, ByteCursor& in, std::string& error) {
  const auto cut = [&error]() -> std::optional<Message> {
    error = "unvollständige Nachricht";
    return std::nullopt;
  };
  switch (kind) {
    case Kind::Hello: {
      Hello m;
      if (!VersionText(in, m.Version) || !VersionText(in, m.Build) ||
          !SixteenBytes(in, m.CodeSalt) || !SixteenBytes(in, m.Connection)) {
        return cut();
      }
      return m;
    }
    case Kind::Refusal: {
      Refusal m;
      std::uint8_t why = 0;
      if (!in.U8(why) || !in.U8(m.TriesLeft) || !SixteenBytes(in, m.CodeSalt)) return cut();
      // The raw byte is compared with the first and last reason before the cast, so no value
      // outside the enum gets into the message. A reason added after Barred has to move the upper
      // bound.
      if (why < static_cast<std::uint8_t>(Refusal::Reason::WrongCode) ||
          why > static_cast<std::uint8_t>(Refusal::Reason::Barred)) {
        error = "unbekannter Grund der Absage";
        return std::nullopt;
      }
      m.Why = static_cast<Refusal::Reason>(why);
      return m;
    }
    case Kind::Join: {
      Join m;
      if (!VersionText(in, m.Version) || !VersionText(in, m.Build)) return cut();
      return m;
    }
    case Kind::Ping: {
      Ping m;
      std::uint64_t sent = 0;
      std::uint8_t answer = 0;
      if (!in.U8(m.Number) || !in.U64(sent) || !in.U8(answer) || answer > 1) return cut();
      // Clearing the top bit keeps the time from being negative, whatever the eight bytes hold:
      // all ones become INT64_MAX.
      m.SentNs = static_cast<std::int64_t>(sent & INT64_MAX);
      m.Answer = answer == 1;
      return m;
    }
    case Kind::Welcome: {
      Welcome m;
      std::uint8_t flags = 0;
      if (!Time(in, m.DelayNs) || !Time(in, m.StartNs) || !in.U32(m.RecordingBytes) ||
          !in.U8(flags)) {
        return cut();
      }
      // A bit this side does not know refuses the message instead of being ignored: 0x00 and 0x01
      // pass, 0x03 leaves 0x02 and fails.
      if (flags & ~kWelcomeOwnPointer) {
        error = "unbekannte Schalter";
        return std::nullopt;
      }
      m.OwnPointer = flags & kWelcomeOwnPointer;
      return m;
    }
    case Kind::RecordingPart: {
      RecordingPart m;
      std::uint16_t size = 0;
      if (!in.U16(size) || size > kRecordingPartBytes || !in.Bytes(size, m.Bytes)) return cut();
      return m;
    }
    case Kind::Ready: return Ready{};
    case Kind::Typing: return Typing{};
    case Kind::Inputs: return DecodeInputs(in, error);
    case Kind::Leave: {
      Leave m;
      std::uint8_t why = 0;
      if (!in.U8(why) || !Time(in, m.AtNs)) return cut();
      if (why < static_cast<std::uint8_t>(Leave::Reason::Ended) ||
          why > static_cast<std::uint8_t>(Leave::Reason::Refused)) {
        error = "unbekannter Grund des Abschieds";
        return std::nullopt;
      }
      m.Why = static_cast<Leave::Reason>(why);
      return m;
    }
  }
  // Each case above returns, so only a value without a case gets here, and DecodeMessage's range
  // check keeps those out.
  error = "unbekannte Nachricht";
  return std::nullopt;
}

}  // namespace

std::string EncodeMessage(const Message& message) {
  std::string out;
  std::visit(Encoder{out}, message);
  return out;
}

std::optional<Message> DecodeMessage(std::span<const std::uint8_t> bytes, std::string& error) {
  ByteCursor in(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::uint8_t kind = 0;
  if (!in.U8(kind) || kind < static_cast<std::uint8_t>(Kind::Hello) ||
      kind > static_cast<std::uint8_t>(Kind::Typing)) {
    error = "unbekannte Nachricht";
    return std::nullopt;
  }
  std::optional<Message> message = DecodeBody(static_cast<Kind>(kind), in, error);
  // Tested only after a successful decode, so the text of an earlier failure is not overwritten.
  if (message && !in.AtEnd()) {
    error = "Daten nach dem Ende der Nachricht";
    return std::nullopt;
  }
  return message;
}

bool BeginsAsFrame(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kMagic.size() &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), kMagic.size()) == kMagic;
}

// Must stay exactly kClearHeadBytes long, because DecodeFrame cuts the body off there.
std::string ClearFrameHead() {
  std::string out(kMagic);
  PutU8(out, kProtocol);
  PutU8(out, kClear);
  return out;
}

// 2 + 1 + 1 + 1 + 1 + 8 = 14 bytes, which has to equal kSealedHeadBytes for the same reason.
std::string SealedFrameHead(std::uint8_t slot, std::uint8_t channel, std::uint64_t counter) {
  std::string out(kMagic);
  PutU8(out, kProtocol);
  PutU8(out, kSealed);
  PutU8(out, slot);
  PutU8(out, channel);
  PutU64(out, counter);
  return out;
}

// Head and Body of the result are views into `bytes`, so the caller's buffer has to outlive the
// Frame.
std::optional<Frame> DecodeFrame(std::span<const std::uint8_t> bytes, std::string& error) {
  if (bytes.size() > kMaxFrameBytes) {
    error = "Nachricht über " + std::to_string(kMaxFrameBytes) + " Bytes";
    return std::nullopt;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!text.starts_with(kMagic) || text.size() < kClearHeadBytes) {
    error = "keine Nachricht von KAMREL";
    return std::nullopt;
  }
  ByteCursor in(text, kMagic.size());
  std::uint8_t protocol = 0, sealed = 0;
  // The length test above guarantees these two bytes, so the results of the reads need no look.
  in.U8(protocol);
  in.U8(sealed);
  if (protocol != kProtocol) {
    error = "anderes Protokoll (" + std::to_string(protocol) + " statt " +
            std::to_string(kProtocol) + ")";
    return std::nullopt;
  }
  Frame frame;
  if (sealed == kClear) {
    frame.Head = bytes.first(kClearHeadBytes);
    frame.Body = bytes.subspan(kClearHeadBytes);
    return frame;
  }
  // When all these reads succeed there are at least 14 bytes, so first() and subspan() below stay
  // in range; the body may still be empty.
  if (sealed != kSealed || !in.U8(frame.Slot) || !in.U8(frame.Channel) || !in.U64(frame.Counter) ||
      frame.Channel > 1) {
    error = "beschädigter Rahmen";
    return std::nullopt;
  }
  frame.Sealed = true;
  frame.Head = bytes.first(kSealedHeadBytes);
  frame.Body = bytes.subspan(kSealedHeadBytes);
  return frame;
}

}  // namespace kamrel::platform::net
