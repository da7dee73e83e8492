#include "platform/recording_backend.h"

#include <algorithm>

namespace kamrel::platform {

RecordingBackend::RecordingBackend(PlatformBackend& inner, RecordingWriter& writer,
                                   RecordingHeader header, std::string program_version)
    : inner_(inner), writer_(writer), header_(std::move(header)) {
  lag_ns_ = inner_.NowNs();
  header_.ProgramVersion = std::move(program_version);
  header_.Start = inner_.LocalTime(lag_ns_);
  header_.Seed = Platform::SeedFromTime(header_.Start.Time);
  header_.Display = inner_.Display();
  header_.Mouse = inner_.MousePresent();
  header_.SpeakerAudible = inner_.SpeakerAudible();
  writer_.Begin(header_);
}

void RecordingBackend::Attach(Platform& platform) {
  inner_.Attach(platform);
  platform.SetInputTap(this);
}

CivilTime RecordingBackend::LocalTime(std::int64_t now_ns) {
  return CivilTimeAfter(header_.Start, now_ns);
}

void RecordingBackend::Wait(std::int64_t deadline_ns, bool timed) {
  waiting_ = true;
  stamped_ = false;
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
  }
  writer_.Add({.AtNs = now_ns_, .Input = input});
  return true;
}

void RecordingBackend::Ending(const ScreenFrame& last_page, int exit_code) {
  // A second ending finds the writer finished, and Finish does nothing.
  writer_.Finish(
      {.AtNs = now_ns_, .FromOutside = waiting_, .ExitCode = static_cast<std::uint8_t>(exit_code)});
  inner_.Ending(last_page, exit_code);
}

}  // namespace kamrel::platform
