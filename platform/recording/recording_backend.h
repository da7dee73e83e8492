// A recording run: the program runs on another backend (the terminal) as
// usual, and every input it gets is written down with its time.
//
// So that a replay on any clock gives the program exactly the same, the
// program's clock moves only while the platform waits: to the moment the
// wait ends (its deadline) or, when input ends it, to the moment the input
// came, and the inputs of one wait reach the platform together, never
// between two of its own steps. Time the program spends working between
// waits does not count on its clock, which therefore runs a little behind
// the real one, by the tiny overshoot of every wait. What the program types
// for itself between two waits (platform::WaitInput) comes a nanosecond
// after the last wait, all of it at one moment.
#pragma once

#include <cstdint>

#include "platform/machine/platform_backend.h"
#include "platform/recording/recorded_game.h"

namespace kamrel::platform {

// `header` (what the process gives, DescribeProcess) completed with what
// comes from `machine` and its clock now: start, seed, display, mouse,
// speaker, and the program's version.
RecordingHeader DescribeMachine(PlatformBackend& machine, RecordingHeader header,
                                std::string program_version);

class RecordingBackend final : public PlatformBackend, public InputTap {
 public:
  // `header` holds what the process gives (DescribeProcess); what comes
  // from `inner` and the clock (start, seed, display, mouse, speaker) is
  // filled in here before the header is written. The process must run with
  // Header().Seed as its random seed.
  RecordingBackend(PlatformBackend& inner, RecordingWriter& writer, RecordingHeader header,
                   std::string program_version);

  const RecordingHeader& Header() const { return header_; }

  // ---- PlatformBackend ----
  void Attach(Platform& platform) override;
  DisplayConfig Display() const override { return header_.Display; }
  bool MousePresent() const override { return header_.Mouse; }
  std::int64_t NowNs() override { return now_ns_; }
  CivilTime LocalTime(std::int64_t now_ns) override;
  void Wait(std::int64_t deadline_ns, bool timed) override;
  // Input waits for the next wait.
  void Poll() override {}
  void Present(const ScreenFrame& frame) override { inner_.Present(frame); }
  void Tone(std::uint16_t hz) override { inner_.Tone(hz); }
  bool SpeakerAudible() const override { return header_.SpeakerAudible; }
  // A pointer of the user's own belongs to the screen they look at, not to the recording.
  bool OwnPointer() const override { return inner_.OwnPointer(); }
  bool WakeOnReadable(int fd) override { return inner_.WakeOnReadable(fd); }
  void EndRequested() override { inner_.EndRequested(); }
  void Ending(const ScreenFrame& last_page, int exit_code) override;

  // ---- InputTap ----
  bool Take(const MachineInput& input) override;

 private:
  PlatformBackend& inner_;
  RecordingWriter& writer_;
  RecordingHeader header_;
  InputTap* next_tap_ = nullptr;
  std::int64_t now_ns_ = 0;
  std::int64_t lag_ns_ = 0;  // the inner clock minus the program's
  bool waiting_ = false;
  bool stamped_ = false;     // the current wait has given its time to an input
  bool own_moment_ = false;  // inputs since the last wait have had their moment
  std::int64_t deadline_ns_ = 0;
};

}  // namespace kamrel::platform
