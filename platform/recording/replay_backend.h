// A recorded game played back: the inputs of a recording reach the
// platform in the same waits, at the same moments of the program's clock,
// as in the recording run, so a deterministic program does again exactly
// what it did then. The page and the speaker go to another backend, whose
// clock sets the pace: the terminal's plays the game at its recorded speed,
// the headless one's as fast as the program runs.
//
// A key from that backend's keyboard stops the replay; the program ends.
// So does the end of the recording: where the run was ended from outside
// (a signal), where the recording breaks off, and where the program, going
// its own way, waits past the recorded end.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/machine/platform_backend.h"
#include "platform/recording/recorded_game.h"

namespace kamrel::platform {

class ReplayBackend final : public PlatformBackend, public InputTap {
 public:
  enum class Outcome : std::uint8_t {
    Running,
    Complete,  // every input given, the program ended as recorded
    Stopped,   // by a key
    Cut,       // the recording breaks off or is damaged: Damage() says where
    Diverged,  // the program ended otherwise than recorded
  };

  // `reader` holds an opened recording.
  ReplayBackend(RecordingReader& reader, PlatformBackend& outer);

  Outcome Result() const { return outcome_; }
  const std::string& Damage() const { return reader_.Damage(); }

  // ---- PlatformBackend ----
  void Attach(Platform& platform) override;
  DisplayConfig Display() const override { return reader_.Header().Display; }
  bool MousePresent() const override { return reader_.Header().Mouse; }
  std::int64_t NowNs() override { return now_ns_; }
  CivilTime LocalTime(std::int64_t now_ns) override;
  void Wait(std::int64_t deadline_ns, bool timed) override;
  void Poll() override;
  void Present(const ScreenFrame& frame) override { outer_.Present(frame); }
  void Tone(std::uint16_t hz) override { outer_.Tone(hz); }
  bool SpeakerAudible() const override { return reader_.Header().SpeakerAudible; }
  // A pointer of the user's own belongs to the screen they look at, not to the recording.
  bool OwnPointer() const override { return outer_.OwnPointer(); }
  void EndRequested() override { outer_.EndRequested(); }
  void Ending(const ScreenFrame& last_page, int exit_code) override;

  // ---- InputTap ----
  bool Take(const MachineInput& input) override;

 private:
  // Whether the wait may go on; ends the program when the replay is over.
  void EndWhenOver(std::int64_t deadline_ns);
  [[noreturn]] void EndProgram(Outcome outcome, int exit_code);
  // The replay has ended the program, or the program has ended.
  bool Decided() const { return outcome_ != Outcome::Running; }
  // Lets the outer clock reach `at_ns` of the program's; false when a wait
  // ended earlier.
  bool Pace(std::int64_t at_ns);

  RecordingReader& reader_;
  PlatformBackend& outer_;
  Platform* platform_ = nullptr;
  std::optional<RecordedInput> next_;
  std::int64_t now_ns_ = 0;
  std::int64_t origin_ns_ = 0;  // the outer clock at the start
  bool delivering_ = false;
  bool stop_ = false;
  Outcome outcome_ = Outcome::Running;
};

}  // namespace kamrel::platform
