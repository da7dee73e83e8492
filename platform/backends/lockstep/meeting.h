// How the two machines meet, whatever carries their frames (ENet over UDP,
// a WebSocket over TCP): the host's half for every way in at once, and the
// guest's. Both take frames in and give frames out; the transports only
// carry them, so a guest in a browser meets the host exactly as one in a
// terminal does.
//
// Whoever connects is greeted in the clear with the version, the build,
// the salt of the code and a challenge of that connection's own. A guest's
// program answers that its player types the code; a connection that does
// not say so within seconds is let go. A guest proves that it knows the
// code with a Join sealed under the key of the code and its connection; it
// is measured with ten round trips for the input delay and let in, and
// whoever else is there, whichever way they came, is told that the game
// is taken.
//
// Only a seal proves anything: what a connection sends that proves nothing
// is dropped. Five wrong codes make a new one; ten from one address turn
// that address away until the host starts anew.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backends/lockstep/door_state.h"
#include "platform/backends/lockstep/net_messages.h"
#include "platform/backends/lockstep/session_keys.h"

namespace kamrel::platform::net {

inline constexpr std::uint16_t kDefaultPort = 6437;
inline constexpr int kTriesPerCode = 5;
inline constexpr int kWrongCodesPerAddress = 10;
inline constexpr int kRoundTrips = 10;
inline constexpr std::int64_t kMinimumDelayNs = 25'000'000;
// A ping unanswered this long was lost: the next one goes. Its answer still
// counts if it comes, so a round trip longer than this is measured too.
inline constexpr std::int64_t kPingPatienceNs = 250'000'000;
// A connection that has not said by then that its player types the code
// is no guest's program.
inline constexpr std::int64_t kTypingWithinNs = 5'000'000'000;
// How long a connection at the door may stay silent (its keep-alives
// unanswered) before it counts as gone: a guest gone while its player
// types is noticed within seconds. In play the lockstep layer's own watch
// on silence comes first.
inline constexpr std::int64_t kMeetingPatienceNs = 4'000'000'000;
// The most of the host's recording a guest takes.
inline constexpr std::size_t kMaxRecordingBytes = 256u << 10;

// What both machines must share exactly.
struct ProgramIdentity {
  std::string Version;
  std::string Build;
};

// "KAMREL 1.2 (Bau …)"
std::string IdentityText(const std::string& version, const std::string& build);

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

// `message` in the clear, on the ordered channel.
OutFrame ClearFrame(const Message& message);

// One side's seal once the code is proven: messages to frames, and frames
// that came to messages.
//
// A frame that does not open, or has opened before, may have come from
// anybody who can send a datagram with the peer's address: it is dropped
// and counted, as a lost one would be. A frame that opens and is not
// allowed (in the other player's name, or no message) can only come from
// the other side, and ends the link.
class SealedLink {
 public:
  SealedLink(const SessionKey& key, std::uint8_t own_slot)
      : sealer_(key, own_slot), opener_(key, static_cast<std::uint8_t>(1 - own_slot)) {}
  SealedLink(Sealer sealer, Opener opener) : sealer_(sealer), opener_(opener) {}

  // Inputs and pings go on the lossy channel (what is repeated until
  // answered, or stands for itself, may be lost), everything else in order.
  OutFrame Seal(const Message& message);
  // A frame from the other side.
  void Take(std::span<const std::uint8_t> bytes);
  // The next message taken; nothing once the link has failed.
  std::optional<Message> Next();
  // Why the link failed (German); "" while it holds.
  const std::string& Failure() const { return failure_; }
  void Fail(std::string why);
  std::uint64_t Dropped() const { return dropped_; }

 private:
  Sealer sealer_;
  Opener opener_;
  std::deque<Message> inbox_;
  std::string failure_;
  std::uint64_t dropped_ = 0;
};

// Why the host turned the last guest away.
using TurnedAway = DoorState::Turned;

// The code the host shows, the tries left at it and the wrong codes each
// address has sent: one for every way in.
class DoorCode {
 public:
  DoorCode() { New(); }
  void New();
  const JoinCode& Code() const { return code_; }
  const Salt& CodeSalt() const { return salt_; }
  const SessionKey& Key() const { return key_; }
  // A seal from `from` that did not open: the refusal to send back. The
  // last try makes a new code; the tenth from one address bars it.
  Refusal WrongTry(const std::string& from);

 private:
  JoinCode code_ = JoinCode::Make();
  Salt salt_{};
  SessionKey key_{};
  int tries_left_ = kTriesPerCode;
  std::map<std::string, int> wrong_from_;
};

// The host's half of the meeting: every connection at its door, whichever
// way it came, until one guest is let in.
class HostMeeting {
 public:
  using Visitor = std::uint64_t;
  // A way in, which carries the frames of the connections that came by it.
  class Way {
   public:
    virtual void Send(Visitor visitor, const OutFrame& frame) = 0;
    // Ends the connection once what was sent has left.
    virtual void Part(Visitor visitor) = 0;
    // Forgets the connection at once.
    virtual void Drop(Visitor visitor) = 0;
    // What is sent arrives, in order (TCP): nothing is lost, only late.
    virtual bool Ordered() const { return false; }

   protected:
    ~Way() = default;
  };

  explicit HostMeeting(ProgramIdentity identity) : identity_(std::move(identity)) {}
  HostMeeting(const HostMeeting&) = delete;
  HostMeeting& operator=(const HostMeeting&) = delete;

  DoorCode& Code() { return code_; }
  const DoorCode& Code() const { return code_; }
  const ProgramIdentity& Identity() const { return identity_; }

  // Someone has connected through `way` from `address`, at `now_ns`: its
  // number and the greeting the way sends it, or 0 and the word that the
  // game is taken, after which the way parts the connection.
  struct Arrival {
    Visitor Id = 0;
    OutFrame Greeting;
  };
  Arrival Arrive(Way& way, std::string address, std::int64_t now_ns);
  // A frame from `visitor`.
  void Take(Visitor visitor, std::span<const std::uint8_t> bytes, std::int64_t now_ns);
  // The connection has ended.
  void Left(Visitor visitor);
  // Sends `visitor` away, noting why.
  void TurnAway(Visitor visitor, TurnedAway why, std::optional<Refusal::Reason> told = {});
  // The next ping when the last was lost; visitors that do not type let go.
  void Tick(std::int64_t now_ns);
  // When Tick has something to do next; -1 for never.
  std::int64_t NextTickNs() const;

  bool Admitted() const { return admitted_; }
  // The host plays alone: the meeting is over, and nobody came in.
  bool Alone() const { return shut_; }
  // The guest measured and ready to be let in, if any.
  bool Measured() const { return measured_; }
  Visitor Candidate() const { return candidate_; }
  Way* CandidateWay() const;
  std::int64_t DelayNs() const { return delay_ns_; }
  std::int64_t OneWayNs() const { return one_way_ns_; }
  // Connections whose player types the code now.
  int Typing() const;
  const std::optional<TurnedAway>& LastTurnedAway() const { return turned_away_; }

  // Lets the measured guest in: it gets `welcome` and `recording`, and
  // everybody else is told that the game is taken. The guest's link from
  // then on, which its way carries.
  SealedLink Admit(const Welcome& welcome, const std::string& recording);
  // Sends away whoever is there, and whoever comes later: the host plays alone.
  void Shut();

 private:
  struct Guest {
    Way* By = nullptr;
    std::string Address;
    std::int64_t SinceNs = 0;
    Challenge Connection{};
    bool Typing = false;
  };

  Guest* Find(Visitor visitor);
  void Forget(Visitor visitor);
  void FromVisitor(Visitor visitor, Guest& guest, std::span<const std::uint8_t> bytes,
                   std::int64_t now_ns);
  void Measure(std::int64_t now_ns);
  void SendPing(std::int64_t now_ns);
  void Tell(Guest& guest, Visitor visitor, Refusal::Reason why);

  ProgramIdentity identity_;
  DoorCode code_;
  std::map<Visitor, Guest> guests_;
  Visitor next_ = 1;
  std::optional<TurnedAway> turned_away_;

  Visitor candidate_ = 0;  // the guest that knows the code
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
  bool admitted_ = false;
  bool shut_ = false;  // the host plays alone: nobody else comes in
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
  // The guest's word, once greeted, that its player types the code.
  static OutFrame TypingFrame();
  // The frame that tries `code`: the guest's Join sealed with the key of
  // the code and the connection. False where the key cannot be made.
  bool Try(const JoinCode& code, OutFrame& frame, std::string& error);
  // Takes a frame from the host while a code is tried (`ordered`: it came
  // on the ordered channel, where refusals come): pings are answered
  // through `out`. `error` (German) says why for anything but Pending and
  // Welcome. What proves nothing is dropped.
  Answer Take(std::span<const std::uint8_t> bytes, bool ordered, std::vector<OutFrame>& out,
              std::string& error);

  int TriesLeft() const { return tries_left_; }
  const Welcome& Welcomed() const { return welcome_; }
  const std::string& Recording() const { return recording_; }
  // The link from the welcome on.
  SealedLink& Link() { return *link_; }
  const SealedLink& Link() const { return *link_; }

 private:
  ProgramIdentity identity_;
  Salt salt_{};
  Challenge connection_{};
  int tries_left_ = kTriesPerCode;
  std::optional<SealedLink> link_;
  bool welcomed_ = false;
  Welcome welcome_;
  std::string recording_;
};

}  // namespace kamrel::platform::net
