// platform/backends/lockstep/: a game on two machines -- the lockstep layer, its messages, the
// join code and the seal (libsodium), the way over UDP (ENet).
//
// One game on two machines: both run the same program from the same
// recording header, and every input of either machine reaches both
// programs in the same wait, at the same moment of their clocks, so both
// do exactly the same. The layer sits between the platform and the real
// backend (terminal or window), as the recording does; the program above
// knows nothing of it but the hand of each key: the host's keys are the
// left hand's, the guest's the right hand's.
//
// The clock moves only while the program waits, as in a recording. Each
// local input is stamped with the clock plus the input delay D and sent;
// both machines hand it over at its stamp. A wait may end at time X only
// once the other machine has promised to stamp nothing at or before X (its
// horizon, sent with every message, every few milliseconds while waiting,
// and as soon as it covers the end of the wait under way); while that
// promise is missing the clock stands still, and afterwards it goes on
// from where it stood. Once a second each side hashes its page, cursor and
// key buffer and compares with the other's.
//
// The host plays alone up to its player's first key (the one that ends
// the title), then holds its program at the next wait, showing the
// address and the code, until a guest has come or the player gives up
// with Esc. The guest then runs the host's program so far from a
// recording, without pause and unseen, up to where the host stands, and
// from there on the two play as one.
//
// Input that comes while the session is being set up (the host waiting
// for its guest's word that it stands where the host does, the guest
// catching up) is kept and stamped once the session stands.
//
// A peer silent for a second shows a notice on the status row; after ten,
// or on Esc, the remaining player takes both hands and plays on alone.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backends/lockstep/machine_hash.h"
#include "platform/backends/lockstep/net_messages.h"
#include "platform/backends/lockstep/peer_link.h"
#include "platform/backends/lockstep/watch_log.h"
#include "platform/machine/platform_backend.h"
#include "platform/recording/recorded_game.h"

namespace kamrel::platform::net {

class LockstepBackend final : public PlatformBackend, public InputTap {
 public:
  static constexpr std::int64_t kBeatNs = 10'000'000;
  static constexpr std::int64_t kNoticeAfterNs = 1'000'000'000;
  static constexpr std::int64_t kAloneAfterNs = 10'000'000'000;
  static constexpr std::size_t kMaxInputsPerSecond = 100;
  static constexpr std::size_t kMaxUnacknowledged = 1000;
  static constexpr std::size_t kMaxMessagesPerSecond = 1000;

  enum class Outcome : std::uint8_t {
    Alone,     // no session, or it ended and this side played on alone
    Together,  // both programs ended as one
    PeerLeft,  // the other side ended from outside, and this program with it
    Desync,    // the pages differed: both stopped
    Refused,   // the other side sent what it may not: this program stopped
  };

  struct Stats {
    int Stalls = 0;  // waits held up by a missing promise
    std::int64_t LongestStallNs = 0;
    std::int64_t StalledNs = 0;
    std::int64_t DelayNs = 0;
    // For each key of this machine's in the session: from the moment it
    // came to the moment the program got it.
    std::vector<std::int64_t> KeyToProgramNs;
    // Frames that came in the other side's name and proved nothing.
    std::uint64_t Dropped = 0;
  };

  // The host. `header` describes this process and `inner` (DescribeMachine);
  // `door_screen` shows the door while the host waits at it; `watchers`,
  // if any, hears of every input the program takes and how far its clock
  // has got, for those who watch the game.
  LockstepBackend(PlatformBackend& inner, RecordingHeader header, GuestDoor& door,
                  const DoorScreen& door_screen, WatchFeed* watchers = nullptr);
  // The guest: `reader` holds the host's recording so far, `welcome` where
  // the host stands.
  LockstepBackend(PlatformBackend& inner, RecordingReader& reader, const Welcome& welcome,
                  PeerLink& link);

  const RecordingHeader& Header() const { return header_; }
  Outcome Result() const { return outcome_; }
  // What the player is told after the end (German, UTF-8); "" for nothing.
  const std::string& Report() const { return report_; }
  const Stats& Measured() const { return stats_; }

  // ---- PlatformBackend ----
  void Attach(Platform& platform) override;
  void Detach() override;
  DisplayConfig Display() const override { return header_.Display; }
  bool MousePresent() const override { return header_.Mouse; }
  bool OwnPointer() const override { return own_pointer_; }
  std::int64_t NowNs() override { return now_; }
  CivilTime LocalTime(std::int64_t now_ns) override;
  void Wait(std::int64_t deadline_ns, bool timed) override;
  // Input waits for the next wait.
  void Poll() override {}
  void Present(const ScreenFrame& frame) override;
  void Tone(std::uint16_t hz) override;
  bool SpeakerAudible() const override { return header_.SpeakerAudible; }
  void EndRequested() override;
  void Ending(const ScreenFrame& last_page, int exit_code) override;

  // ---- InputTap ----
  bool Take(const MachineInput& input) override;

 private:
  enum class Phase : std::uint8_t {
    Solo,        // no other machine (yet, or any more)
    Holding,     // the host waits for its guest
    CatchingUp,  // the guest runs the host's program so far
    Joined,
    Over,  // the program is on its way out
  };
  struct Due {
    std::int64_t AtNs;
    MachineInput Input;
    std::int64_t TypedNs = -1;  // the inner clock when a key of the session came here
  };

  void BeginWait();
  // The moment the wait under way can end at next, and how far the clock may go.
  std::int64_t Target() const;
  std::int64_t Allowed() const;
  void Advance(std::int64_t target, std::int64_t inner_ns);
  void DeliverAt(std::int64_t at_ns);
  std::int64_t Clock(std::int64_t inner_ns) const;
  std::int64_t Horizon(std::int64_t inner_ns) const;
  // `came_ns`: when the input came, if before now.
  void Stamp(MachineInput input, std::int64_t inner_ns, std::int64_t came_ns = -1);
  void StampKept(std::int64_t inner_ns);
  void SendInputs(std::int64_t inner_ns);

  void ServiceDoor(std::int64_t inner_ns);
  void EndCatchUp(std::int64_t inner_ns);
  void ServiceLink(std::int64_t inner_ns);
  void Receive(const Inputs& message);
  // Whether the other hand may send `input` at all.
  bool Lawful(const MachineInput& input) const;
  void HashPage();
  void Compare(std::int64_t at_ns, std::uint64_t peer_hash);
  void WatchSilence(std::int64_t inner_ns);

  void PlayAlone(std::string report);
  // Tells the other side the session ends, and why.
  void Depart(Leave::Reason why);
  // Ends the program after a fault or a desync.
  [[noreturn]] void Stop(Outcome outcome, std::string report);
  [[noreturn]] void Refuse(const std::string& what);

  // The door over the page, as `door_screen_` draws it.
  void ShowDoor();
  // The notice that the other player is silent, on the status row.
  void ShowSilence();
  void ShowOver(std::vector<std::uint8_t> cells, bool status_row);
  void ClearOver();

  PlatformBackend& inner_;
  RecordingHeader header_;
  Platform* platform_ = nullptr;
  InputTap* next_tap_ = nullptr;
  GuestDoor* door_ = nullptr;
  const DoorScreen* door_screen_ = nullptr;
  WatchFeed* watchers_ = nullptr;
  // Where the program was when it was ended from outside (or stopped): -1 while it was not.
  std::int64_t ended_from_outside_at_ = -1;
  PeerLink* link_ = nullptr;
  std::uint8_t slot_ = 0;  // 0 the host, 1 the guest
  bool own_pointer_ = false;
  Phase phase_ = Phase::Solo;
  Outcome outcome_ = Outcome::Alone;
  std::string report_;
  Stats stats_;

  // The clock: the program's time, and how far the inner clock is ahead.
  std::int64_t now_ = 0;
  std::int64_t lag_ = 0;
  std::int64_t deadline_ = 0;
  bool waiting_ = false;
  bool delivering_ = false;
  std::int64_t stalled_since_ = -1;  // inner time; -1: not stalled

  // Inputs to hand over, each slot's in stamp order.
  std::array<std::deque<Due>, 2> due_;
  std::int64_t delay_ = 0;
  std::int64_t last_stamp_ = 0;
  std::deque<std::int64_t> own_recent_;  // stamps of the last second
  std::int64_t inner_wait_stamp_ = -1;   // the stamp of inputs from the inner wait under way

  // The host before the session: its program so far, as a recording.
  bool before_session_ = false;
  bool hold_after_wait_ = false;
  std::string so_far_;

  // The guest while it catches up.
  std::int64_t catch_up_until_ = 0;

  // The session.
  bool awaiting_ready_ = false;
  // Input that came before the session stood, and when.
  std::vector<std::pair<MachineInput, std::int64_t>> kept_;
  std::int64_t one_way_ns_ = 0;
  std::deque<StampedInput> unacknowledged_;
  std::uint32_t stamped_ = 0;  // own inputs sent so far
  std::uint32_t number_ = 0;   // own Inputs messages
  std::int64_t promised_ = 0;
  std::int64_t next_beat_ = 0;
  bool send_now_ = false;
  std::uint32_t received_ = 0;
  std::optional<std::uint32_t> peer_number_;
  std::int64_t peer_horizon_ = 0;
  std::int64_t peer_last_stamp_ = 0;
  std::deque<std::int64_t> peer_recent_;
  bool peer_ended_ = false;
  std::int64_t last_heard_ = 0;
  std::deque<std::int64_t> heard_recent_;  // inner times of the last second's messages
  bool notice_shown_ = false;
  bool left_ = false;

  // Page hashes: this side's by time, the other side's that came early.
  std::int64_t next_hash_at_ = 0;
  std::map<std::int64_t, std::uint64_t> own_hashes_;
  std::map<std::int64_t, std::uint64_t> peer_hashes_;
};

}  // namespace kamrel::platform::net
