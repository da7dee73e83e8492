#include "platform/recording/replay_backend.h"

#include <algorithm>

namespace kamrel::platform {

ReplayBackend::ReplayBackend(RecordingReader& reader, PlatformBackend& outer)
    : reader_(reader), outer_(outer), next_(reader.Next()) {}

void ReplayBackend::Attach(Platform& platform) {
  platform_ = &platform;
  outer_.Attach(platform);
  platform.SetInputTap(this);
  origin_ns_ = outer_.NowNs();
}

CivilTime ReplayBackend::LocalTime(std::int64_t now_ns) {
  return CivilTimeAfter(reader_.Header().Start, now_ns);
}

bool ReplayBackend::Take(const MachineInput& input) {
  if (delivering_) return true;
  // The outer backend's own input: a key or a break stops the replay, the
  // mouse is ignored.
  if (input.What == MachineInput::Kind::Key || input.What == MachineInput::Kind::Break) {
    stop_ = true;
  }
  return false;
}

void ReplayBackend::EndProgram(Outcome outcome, int exit_code) {
  outcome_ = outcome;
  platform_->Halt(static_cast<std::uint16_t>(exit_code));
}

void ReplayBackend::EndWhenOver(std::int64_t deadline_ns) {
  if (stop_) EndProgram(Outcome::Stopped, 0);
  if (next_) return;
  const std::optional<RecordedEnd>& end = reader_.End();
  if (!end) EndProgram(Outcome::Cut, 0);
  // Ended from outside: in the wait that began at the recorded end.
  if (end->FromOutside && now_ns_ >= end->AtNs) EndProgram(Outcome::Complete, end->ExitCode);
  // No input will come, and the recording run ended before this wait could.
  if (deadline_ns == Platform::kNever || deadline_ns > end->AtNs) {
    EndProgram(Outcome::Diverged, 0);
  }
}

bool ReplayBackend::Pace(std::int64_t at_ns) {
  const std::int64_t outer_at = origin_ns_ + at_ns;
  if (outer_.NowNs() < outer_at) outer_.Wait(outer_at, true);
  if (stop_) EndProgram(Outcome::Stopped, 0);
  return outer_.NowNs() >= outer_at;
}

void ReplayBackend::Wait(std::int64_t deadline_ns, bool /*timed*/) {
  if (Decided()) {
    // The exit procedures may wait; their time passes at once.
    if (deadline_ns != Platform::kNever) now_ns_ = std::max(now_ns_, deadline_ns);
    return;
  }
  EndWhenOver(deadline_ns);
  std::int64_t target = deadline_ns;
  if (next_) target = std::min(target, next_->AtNs);
  target = std::max(target, now_ns_);
  if (!Pace(target)) return;
  now_ns_ = target;
  if (!next_ || next_->AtNs > target) return;
  delivering_ = true;
  while (next_ && next_->AtNs == target) {
    const MachineInput input = next_->Input;
    platform_->Deliver(input);
    next_ = reader_.Next();
  }
  delivering_ = false;
}

void ReplayBackend::Poll() {
  outer_.Poll();
  if (stop_ && !Decided()) EndProgram(Outcome::Stopped, 0);
}

void ReplayBackend::Ending(const ScreenFrame& last_page, int exit_code) {
  if (outcome_ == Outcome::Running) {
    const std::optional<RecordedEnd>& end = reader_.End();
    const bool as_recorded = !next_ && end && !end->FromOutside && end->ExitCode == exit_code;
    outcome_ = as_recorded ? Outcome::Complete : Outcome::Diverged;
  }
  outer_.Ending(last_page, exit_code);
}

}  // namespace kamrel::platform
