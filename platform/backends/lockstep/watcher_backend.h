// A watcher's machine: the host's program, run from the host's recording
// as it grows (watch_link.h), a layer over the watcher's terminal, window
// or page as a replay is. The program is handed every input at the moment
// of its clock the host's program took it, and its clock never passes the
// host's horizon, so it shows what the players saw a moment later (the
// input delay D, the way from the host, and the tenth of a second the host
// gathers the log for): never anything that could still change.
//
// It runs what the host had run before the watcher came without pause and
// unseen, up to where the host then stood, as a guest catches up. From then
// on its clock follows the watcher's own, held behind the horizon: where
// the horizon is late the clock stands, and then goes on from where it
// stood; where the program has fallen far behind (the process was stopped,
// say) it runs as fast as it can up to the horizon. It tells the host once
// a second where it stands, and compares the host's page hash with its own.
//
// The watcher's own keys do nothing to the game: Esc and Ctrl-C leave, and
// everything else (F1 and the rest too) is ignored, since the program is
// the host's and a key here would take it elsewhere. The program runs in
// a scratch directory (ReplayDirectory), so the watcher's own files are
// never touched.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "platform/backends/lockstep/watch_link.h"
#include "platform/machine/platform_backend.h"
#include "platform/recording/recorded_game.h"

namespace kamrel::platform::net {

class WatcherBackend final : public PlatformBackend, public InputTap {
 public:
  // Farther than this behind the horizon, the program runs up to it at once.
  static constexpr std::int64_t kCatchUpNs = 1'000'000'000;
  static constexpr std::int64_t kTellEveryNs = 1'000'000'000;
  // Nothing heard of the host this long (its keep-alives come every two
  // seconds), and it is gone.
  static constexpr std::int64_t kHostSilentNs = 10'000'000'000;

  enum class Outcome : std::uint8_t {
    Watching,
    Ended,      // the game ended, and the program with it
    Left,       // Esc, Ctrl-C, the window closed, a signal
    Lost,       // the host has gone, or went silent
    Dismissed,  // the host let this watcher go, saying why
    Refused,    // the host sent what it may not
    Diverged,   // the program went another way than the host's
  };

  // `reader` holds the log's header at least (Welcomed().HeaderBytes);
  // `link` has been welcome.
  WatcherBackend(PlatformBackend& inner, RecordingReader& reader, WatchLink& link);

  Outcome Result() const { return outcome_; }
  // What the watcher is told at the end (German, UTF-8).
  const std::string& Report() const { return report_; }
  // How long, on the inner clock, the program took to catch up with the
  // host as it stood when the watcher came; -1 while it has not.
  std::int64_t CatchUpNs() const { return caught_up_ns_; }

  // ---- PlatformBackend ----
  void Attach(Platform& platform) override;
  void Detach() override;
  DisplayConfig Display() const override { return header_.Display; }
  bool MousePresent() const override { return header_.Mouse; }
  bool OwnPointer() const override { return own_pointer_; }
  std::int64_t NowNs() override { return now_; }
  CivilTime LocalTime(std::int64_t now_ns) override;
  void Wait(std::int64_t deadline_ns, bool timed) override;
  void Poll() override {}
  void Present(const ScreenFrame& frame) override;
  void Tone(std::uint16_t hz) override;
  bool SpeakerAudible() const override { return header_.SpeakerAudible; }
  void EndRequested() override;
  void Ending(const ScreenFrame& last_page, int exit_code) override;

  // ---- InputTap ----
  bool Take(const MachineInput& input) override;

 private:
  // Takes what has come from the host.
  void Hear(std::int64_t inner_ns);
  void TakeInputs();
  std::int64_t Allowed() const;
  void DeliverAt(std::int64_t at_ns);
  void EndCatchUp(std::int64_t inner_ns);
  void HashPage();
  void Compare();
  [[noreturn]] void Stop(Outcome outcome, std::string report);

  PlatformBackend& inner_;
  RecordingReader& reader_;
  WatchLink& link_;
  RecordingHeader header_;
  WatchWelcome welcome_;
  bool own_pointer_ = false;
  Platform* platform_ = nullptr;
  InputTap* next_tap_ = nullptr;
  Outcome outcome_ = Outcome::Watching;
  std::string report_;
  bool over_ = false;
  bool delivering_ = false;
  bool leaving_ = false;
  bool watching_fd_ = false;

  std::int64_t now_ = 0;
  std::int64_t lag_ = 0;  // the inner clock minus the program's, once it has caught up
  bool catching_up_ = true;
  std::int64_t started_ns_ = 0;
  std::int64_t caught_up_ns_ = -1;

  std::deque<RecordedInput> due_;
  std::int64_t last_input_ns_ = -1;
  std::optional<RecordedEnd> end_;

  std::uint64_t heard_ = 0;
  std::int64_t last_heard_ns_ = 0;
  std::int64_t next_tell_ns_ = 0;
  std::int64_t next_hash_at_ = 0;
  std::map<std::int64_t, std::uint64_t> own_hashes_;
};

}  // namespace kamrel::platform::net
