#include "platform/recording/recording_backend.h"

#include <algorithm>

namespace kamrel::platform {

RecordingHeader DescribeMachine(PlatformBackend& machine, RecordingHeader header,
                                std::string program_version) {
  header.ProgramVersion = std::move(program_version);
  header.Start = machine.LocalTime(machine.NowNs());
  header.Seed = Platform::SeedFromTime(header.Start.Time);
  header.Display = machine.Display();
  header.Mouse = machine.MousePresent();
  header.SpeakerAudible = machine.SpeakerAudible();
  return header;
}

RecordingBackend::RecordingBackend(PlatformBackend& inner, RecordingWriter& writer,
                                   RecordingHeader header, std::string program_version)
    : inner_(inner),
      writer_(writer),
      header_(DescribeMachine(inner, std::move(header), std::move(program_version))) {
  lag_ns_ = inner_.NowNs();
  writer_.Begin(header_);
}

void RecordingBackend::Attach(Platform& platform) {
  // Installed before the layers below install theirs: what they keep out
  // never reaches the recording.
  next_tap_ = platform.SetInputTap(this);
  inner_.Attach(platform);
}

CivilTime RecordingBackend::LocalTime(std::int64_t now_ns) {
  return CivilTimeAfter(header_.Start, now_ns);
}

void RecordingBackend::Wait(std::int64_t deadline_ns, bool timed) {
  waiting_ = true;
  stamped_ = false;
  own_moment_ = false;
  deadline_ns_ = deadline_ns;
  inner_.Wait(deadline_ns == Platform::kNever ? Platform::kNever : deadline_ns + lag_ns_, timed);
  waiting_ = false;
  if (stamped_ || deadline_ns == Platform::kNever) return;
  // A wait that ended early without input changes nothing; one that ran
  // out ends exactly at its deadline, as on a virtual clock.
  const std::int64_t inner_now = inner_.NowNs();
  if (inner_now - lag_ns_ >= deadline_ns) {
    now_ns_ = deadline_ns;
    lag_ns_ = inner_now - deadline_ns;
  }
}

bool RecordingBackend::Take(const MachineInput& input) {
  if (waiting_ && !stamped_) {
    // Later than what the program saw last, and no later than the wait's
    // deadline: a replay hands it over in the same wait.
    const std::int64_t inner_now = inner_.NowNs();
    const std::int64_t at = std::max(now_ns_ + 1, std::min(inner_now - lag_ns_, deadline_ns_));
    lag_ns_ = inner_now - at;
    now_ns_ = at;
    stamped_ = true;
  } else if (!waiting_ && !own_moment_) {
    // Typed by the program itself between two waits (a computer player):
    // a moment of its own, just after the last wait's, so that a replay
    // hands it over in the next wait rather than with that wait's inputs.
    ++now_ns_;
    --lag_ns_;
    own_moment_ = true;
  }
  writer_.Add({.AtNs = now_ns_, .Input = input});
  return next_tap_ == nullptr || next_tap_->Take(input);
}

void RecordingBackend::Ending(const ScreenFrame& last_page, int exit_code) {
  // A second ending finds the writer finished, and Finish does nothing.
  writer_.Finish(
      {.AtNs = now_ns_, .FromOutside = waiting_, .ExitCode = static_cast<std::uint8_t>(exit_code)});
  inner_.Ending(last_page, exit_code);
}

}  // namespace kamrel::platform
