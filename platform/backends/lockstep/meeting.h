// How the two machines meet, whatever carries their frames (ENet over UDP,
// a WebSocket over TCP): the rules of the door, the host's half (greet,
// take the proof of the code, measure the round trips) and the guest's
// (try a code, answer the pings, take the welcome and the recording). Both
// halves take frames in and give frames out; the transports only carry
// them, so a guest in a browser meets the host exactly as one in a
// terminal does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backends/lockstep/net_messages.h"
#include "platform/backends/lockstep/session_keys.h"

namespace kamrel::platform::net {

inline constexpr std::uint16_t kDefaultPort = 6437;
inline constexpr int kTriesPerCode = 5;
inline constexpr int kRoundTrips = 10;
inline constexpr std::int64_t kMinimumDelayNs = 25'000'000;
// A ping unanswered this long was lost: the next one goes. Its answer still
// counts if it comes, so a round trip longer than this is measured too.
inline constexpr std::int64_t kPingPatienceNs = 250'000'000;
// The most of the host's recording a guest takes.
inline constexpr std::size_t kMaxRecordingBytes = 256u << 10;

// What both machines must share exactly.
struct ProgramIdentity {
  std::string Version;
  std::string Build;
};

// D from the round trips measured: max(25 ms, p95 / 2 + jitter + 25 ms),
// the jitter being half the spread of the round trips.
std::int64_t InputDelayNs(std::vector<std::int64_t> round_trips_ns);

// "HOST" or "HOST:PORT" (the default port when none); false with `error`
// (German) for a port that is no number from 1 to 65535.
bool ParseHostAndPort(std::string_view text, std::string& host, std::uint16_t& port,
                      std::string& error);

// A frame to send, and the channel it goes on.
struct OutFrame {
  std::uint8_t Channel = kOrderedChannel;
  std::string Bytes;
};

// The seal of one link once the code is proven: messages to frames and back.
class SealedLink {
 public:
  SealedLink(const SessionKey& key, std::uint8_t own_slot)
      : sealer_(key, own_slot), opener_(key, static_cast<std::uint8_t>(1 - own_slot)) {}
  // Inputs and pings go on the lossy channel, everything else in order.
  OutFrame Seal(const Message& message);
  // Nothing, with `error` (German), for a frame that is no sealed message
  // of the other side's, or one that came before.
  std::optional<Message> Open(std::span<const std::uint8_t> frame, std::string& error);

 private:
  Sealer sealer_;
  Opener opener_;
};

// Why the host turned a guest away, or noted a try.
enum class TurnedAway : std::uint8_t {
  WrongCode,  // a seal that does not open: a key from another code
  NewCode,    // the fifth wrong code: a new one is shown
  Version,    // another version or build
  Forged,     // a message in the name of the wrong player
  Garbled,    // no frame or message of this program
  Second,     // another guest while one is there
  Silent,     // no word for too long
};
// "ein falscher Code" and the like (CP437), for the host's box.
std::string_view TurnedAwayText(TurnedAway why);

// The code the host shows and the tries left at it: one for every way in.
class DoorCode {
 public:
  DoorCode() { New(); }
  void New();
  const JoinCode& Code() const { return code_; }
  const Salt& CodeSalt() const { return salt_; }
  const SessionKey& Key() const { return key_; }
  // A seal that did not open: the refusal to send back. The last try
  // makes a new code.
  Refusal WrongTry();

 private:
  JoinCode code_ = JoinCode::Make();
  Salt salt_{};
  SessionKey key_{};
  int tries_left_ = kTriesPerCode;
};

// The host's half of meeting one guest: greeted, its Join proven, ten round
// trips measured for the input delay. Then the link is the guest's.
class HostMeeting {
 public:
  // What Take() found: a try to note, and whether the guest is to go.
  struct Step {
    std::optional<TurnedAway> Noted;
    bool SendAway = false;
  };

  HostMeeting(DoorCode& code, ProgramIdentity identity)
      : code_(code), identity_(std::move(identity)) {}

  // The greeting, in the clear: version, build and the code's salt.
  std::string Greeting() const;
  // A refusal in the clear, for a guest sent away with a reason.
  std::string RefusalFrame(Refusal::Reason why) const;
  // Takes a frame from the guest, come at `now_ns`; what goes back is added
  // to `out`.
  Step Take(std::span<const std::uint8_t> bytes, std::int64_t now_ns, std::vector<OutFrame>& out);
  // The next ping, when the last one has waited too long.
  void Tick(std::int64_t now_ns, std::vector<OutFrame>& out);

  bool Measured() const { return measured_; }
  std::int64_t DelayNs() const { return delay_ns_; }
  std::int64_t OneWayNs() const { return one_way_ns_; }
  // The guest's link from its proof on.
  SealedLink& Link() { return *link_; }

 private:
  void SendPing(std::int64_t now_ns, std::vector<OutFrame>& out);

  DoorCode& code_;
  ProgramIdentity identity_;
  std::optional<SealedLink> link_;
  std::vector<std::int64_t> round_trips_;
  std::uint8_t ping_number_ = 0;
  std::int64_t ping_sent_ns_ = -1;
  // By number: when each ping went, -1 once answered.
  std::array<std::int64_t, 256> pings_out_ = [] {
    std::array<std::int64_t, 256> unsent;
    unsent.fill(-1);
    return unsent;
  }();
  bool measured_ = false;
  std::int64_t delay_ns_ = 0;
  std::int64_t one_way_ns_ = 0;
};

// The guest's half: the host's greeting, a code tried, the pings answered,
// the welcome and the host's recording taken.
class GuestMeeting {
 public:
  enum class Answer : std::uint8_t { Pending, Welcome, WrongCode, NewCode, Refused };

  explicit GuestMeeting(ProgramIdentity identity) : identity_(std::move(identity)) {}

  // The host's first frame; false with `error` (German) when it is no
  // greeting of the same program, or says the game is taken. `where` names
  // the host in the error.
  bool Greeted(std::span<const std::uint8_t> frame, const std::string& where, std::string& error);
  // The frame that tries `code`: the guest's Join sealed with its key.
  // False where the key cannot be made.
  bool Try(const JoinCode& code, OutFrame& frame, std::string& error);
  // Takes a frame from the host while a code is tried: pings are answered
  // through `out`. `error` (German) says why for anything but Pending and
  // Welcome.
  Answer Take(std::span<const std::uint8_t> bytes, std::vector<OutFrame>& out, std::string& error);

  int TriesLeft() const { return tries_left_; }
  const Welcome& Welcomed() const { return welcome_; }
  const std::string& Recording() const { return recording_; }
  // The link from the welcome on.
  SealedLink& Link() { return *link_; }

 private:
  ProgramIdentity identity_;
  Salt salt_{};
  int tries_left_ = kTriesPerCode;
  std::optional<SealedLink> link_;
  bool welcomed_ = false;
  Welcome welcome_;
  std::string recording_;
};

// "KAMREL 1.2 (Bau …)"
std::string IdentityText(const std::string& version, const std::string& build);

}  // namespace kamrel::platform::net
