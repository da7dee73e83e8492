// What two machines of one game say to each other, as bytes: the messages
// and the frames around them. Nothing here knows a socket or a key; the
// sealing of a frame's body is session_keys's, the meeting meeting's.
//
// A frame is "KJ", the protocol, and then either a message in the clear
// (only the host's greeting and its refusals, before there is a key) or a
// sealed one: the sender's slot, the channel, a counter, and the message
// sealed with the key of the join code. All numbers are little-endian;
// times are nanoseconds of the program's clock, as unsigned LEB128.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/machine/platform.h"

namespace kamrel::platform::net {

inline constexpr std::uint8_t kProtocol = 1;
// No frame is bigger; a peer that sends one is refused.
inline constexpr std::size_t kMaxFrameBytes = 1024;
// Inputs per message: the most that fit in a frame, however they are stamped.
inline constexpr std::size_t kMaxInputsPerMessage = 60;
inline constexpr std::size_t kMaxVersionBytes = 64;
// A part of the host's recording; the parts are sent one after the other.
inline constexpr std::size_t kRecordingPartBytes = 900;

using Salt = std::array<std::uint8_t, 16>;
// Chosen by the host for one connection: what the guest seals there proves
// the code on that connection only, and nothing it sends can be played
// back on another.
using Challenge = std::array<std::uint8_t, 16>;

// The host, in the clear, to whoever connects.
struct Hello {
  std::string Version{};   // the program's version
  std::string Build{};     // what it was built from
  Salt CodeSalt{};         // for the key of the code shown now
  Challenge Connection{};  // this connection's own
  bool operator==(const Hello&) const = default;
};

// The guest, in the clear, once it has the host's greeting: its player is
// typing the code. A connection that never says so is no guest's.
struct Typing {
  bool operator==(const Typing&) const = default;
};

// The host, in the clear: why a guest is not let in.
struct Refusal {
  enum class Reason : std::uint8_t {
    WrongCode = 1,  // try again
    NewCode = 2,    // too many wrong tries: the host shows a new code
    Taken = 3,      // a guest plays already
    Version = 4,    // another version or build
    Barred = 5,     // too many wrong codes from the guest's address
  };
  Reason Why = Reason::WrongCode;
  std::uint8_t TriesLeft = 0;
  Salt CodeSalt{};  // the salt of the code shown now
  bool operator==(const Refusal&) const = default;
};

// The guest, sealed with the key of the code it was given: the proof that
// it knows the code.
struct Join {
  std::string Version{};
  std::string Build{};
  bool operator==(const Join&) const = default;
};

// A round trip of the host's, answered at once.
struct Ping {
  std::uint8_t Number = 0;
  std::int64_t SentNs = 0;  // the host's clock, for the host alone
  bool Answer = false;      // the guest's echo
  bool operator==(const Ping&) const = default;
};

// The host: the guest is in. What follows are the parts of the recording
// of the host's program so far.
struct Welcome {
  std::int64_t DelayNs = 0;  // the input delay D
  std::int64_t StartNs = 0;  // where the host's program stands: the guest joins there
  std::uint32_t RecordingBytes = 0;
  bool OwnPointer = false;  // whether the program counts on a pointer of the player's own
  bool operator==(const Welcome&) const = default;
};

struct RecordingPart {
  std::string Bytes{};
  bool operator==(const RecordingPart&) const = default;
};

// The guest: its program stands where the host's does.
struct Ready {
  bool operator==(const Ready&) const = default;
};

struct StampedInput {
  std::int64_t AtNs = 0;
  MachineInput Input;  // without a hand: the hand is the sender's
  bool operator==(const StampedInput&) const = default;
};

// The lockstep: every input not yet acknowledged, the promise that nothing
// more will be stamped at or before Horizon, the acknowledgement of the
// other side's inputs, and the latest page hash.
struct Inputs {
  std::uint32_t Number = 0;  // the sender's count of these messages
  std::int64_t HorizonNs = 0;
  std::uint32_t Received = 0;  // how many of the receiver's inputs have arrived
  std::uint32_t First = 0;     // the number of the first input below
  std::vector<StampedInput> List{};
  std::int64_t HashAtNs = -1;  // -1: no hash yet
  std::uint64_t Hash = 0;
  bool operator==(const Inputs&) const = default;
};

// Either side: the session ends.
struct Leave {
  enum class Reason : std::uint8_t {
    Ended = 1,    // the program ended
    Closed = 2,   // ended from outside: a signal, the window closed
    Alone = 3,    // the sender plays on alone
    Desync = 4,   // the pages differ
    Refused = 5,  // the other side sent what it may not
  };
  Reason Why = Reason::Ended;
  std::int64_t AtNs = 0;
  bool operator==(const Leave&) const = default;
};

using Message =
    std::variant<Hello, Refusal, Join, Ping, Welcome, RecordingPart, Ready, Inputs, Leave, Typing>;

std::string EncodeMessage(const Message& message);
// Nothing, with `error` (German), where `bytes` are no whole message.
std::optional<Message> DecodeMessage(std::span<const std::uint8_t> bytes, std::string& error);

// The frame around a message.
struct Frame {
  bool Sealed = false;
  std::uint8_t Slot = 0;               // sealed: the sender's
  std::uint8_t Channel = 0;            // sealed: 0 in order and certain, 1 neither
  std::uint64_t Counter = 0;           // sealed: the sender's count on that channel
  std::span<const std::uint8_t> Head;  // the bytes before the body, which the seal covers
  std::span<const std::uint8_t> Body;  // the message, or the sealed message
};

inline constexpr std::size_t kClearHeadBytes = 4;
inline constexpr std::size_t kSealedHeadBytes = 4 + 1 + 1 + 8;

// Whether `bytes` begin as every frame does. No datagram of ENet's own
// does (its first two bytes would name peer 2890 of a compressed packet),
// so frames may travel beside ENet's on the same socket.
bool BeginsAsFrame(std::span<const std::uint8_t> bytes);

std::string ClearFrameHead();
std::string SealedFrameHead(std::uint8_t slot, std::uint8_t channel, std::uint64_t counter);
// Nothing, with `error` (German), where `bytes` are no frame of this protocol.
std::optional<Frame> DecodeFrame(std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace kamrel::platform::net
