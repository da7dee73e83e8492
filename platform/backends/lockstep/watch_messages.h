// What a host and those who watch its game say to each other: the
// watchers' own messages, carried in the frames of the players' protocol
// (net_messages.h) and, after the greeting, sealed with the key of the
// watch code. No message of a watcher's is an input: a watcher has
// nothing to give the game, and what it may say is only where its program
// stands.
//
// The host's program so far is a recording (platform/recording/), and the
// host sends it as one growing stream of bytes, the watch log: its header,
// then every input as the host's program took it, and its end mark when the
// program ends. Each part of it names the host's horizon: the moment of the
// program's clock up to which the log is final once the watcher has the
// log up to the length the part names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "platform/backends/lockstep/net_messages.h"
#include "platform/backends/lockstep/session_keys.h"

namespace kamrel::platform::net {

// The log's bytes in one part: a frame of it stays under kMaxFrameBytes.
inline constexpr std::size_t kWatchPartBytes = kRecordingPartBytes;

// The host, in the clear, to whoever opens the watchers' way in.
struct WatchHello {
  std::string Version{};
  std::string Build{};
  Salt CodeSalt{};         // for the key of the watch code
  Challenge Connection{};  // this connection's own
  bool operator==(const WatchHello&) const = default;
};

// The host, in the clear: why a watcher is not let in.
struct WatchRefusal {
  enum class Reason : std::uint8_t {
    WrongCode = 1,  // try again
    TooMany = 2,    // the fifth wrong code on this connection: it ends
    Barred = 3,     // too many wrong codes from the watcher's address
    Version = 4,    // another version or build
    Full = 5,       // as many watchers as the host takes
  };
  Reason Why = Reason::WrongCode;
  std::uint8_t TriesLeft = 0;
  bool operator==(const WatchRefusal&) const = default;
};

// The watcher, sealed with the key of the code it was given: the proof
// that it knows the watch code.
struct WatchJoin {
  std::string Version{};
  std::string Build{};
  bool operator==(const WatchJoin&) const = default;
};

// The host: the watcher is in. Where the host's program stands, and how
// much of the log that is; the log follows in parts.
struct WatchWelcome {
  std::int64_t StartNs = 0;
  std::uint32_t LogBytes = 0;
  std::uint32_t HeaderBytes = 0;  // the recording's header, at the log's start
  bool OwnPointer = false;        // as the host's program counts on
  bool operator==(const WatchWelcome&) const = default;
};

// The host: the log's bytes from Offset on (maybe none), and the horizon:
// nothing more comes at or before HorizonNs once the log is Through bytes
// long. With it, the host's latest page hash.
struct WatchPart {
  std::uint32_t Offset = 0;
  std::string Bytes{};
  std::uint32_t Through = 0;
  std::int64_t HorizonNs = 0;
  std::int64_t HashAtNs = -1;  // -1: none with this part
  std::uint64_t Hash = 0;
  bool operator==(const WatchPart&) const = default;
};

// The watcher, once a second: where its program stands.
struct WatchSeen {
  std::int64_t AtNs = 0;
  bool operator==(const WatchSeen&) const = default;
};

// The host's last word to a watcher it lets go.
struct WatchEnd {
  enum class Reason : std::uint8_t {
    Behind = 1,   // its program stood too far behind the game
    Silent = 2,   // nothing was heard of it for too long
    Refused = 3,  // it sent what a watcher may not
    TooLong = 4,  // the game's log outgrew what the host keeps
  };
  Reason Why = Reason::Behind;
  bool operator==(const WatchEnd&) const = default;
};

using WatchMessage =
    std::variant<WatchHello, WatchRefusal, WatchJoin, WatchWelcome, WatchPart, WatchSeen, WatchEnd>;

std::string EncodeWatchMessage(const WatchMessage& message);
// Nothing, with `error` (German), where `bytes` are no whole message of a
// watcher's way, the players' messages among them.
std::optional<WatchMessage> DecodeWatchMessage(std::span<const std::uint8_t> bytes,
                                               std::string& error);

// `message` in the clear.
std::string ClearWatchFrame(const WatchMessage& message);

// One side's seal on a watcher's way once the code is proven. The way is a
// stream (TCP) that only the two ends write: a frame that does not open,
// opens a second time or out of order, or holds no message is no accident
// but the other end's doing, and ends the way.
class WatchSeal {
 public:
  // The host seals as slot 0, the watcher as slot 1.
  WatchSeal(const SessionKey& key, std::uint8_t own_slot)
      : sealer_(key, own_slot), opener_(key, static_cast<std::uint8_t>(1 - own_slot)) {}

  std::string Seal(const WatchMessage& message);

  struct Opening {
    // Opened: a message of the other end's. Nothing: no seal of this key
    // (at the door: a key of another code), or one seen before. Unlawful:
    // not sealed, or sealed but not as the other end may send (in the
    // wrong name, or no message).
    enum class Proof : std::uint8_t { Opened, Nothing, Unlawful };
    Proof What = Proof::Nothing;
    std::optional<WatchMessage> Message;
    std::string Why;  // otherwise (German)
  };
  Opening Open(std::span<const std::uint8_t> bytes);

 private:
  Sealer sealer_;
  Opener opener_;
};

}  // namespace kamrel::platform::net
