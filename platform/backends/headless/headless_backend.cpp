/*
 * Runs a script on a virtual clock: each scripted input becomes an action in events_, sorted by
 * its time in nanoseconds. Wait either runs the earliest action due by the deadline or moves the
 * clock on to the deadline, and Poll runs what is due already. Actions get the program's side
 * through platform_, so Attach must come before the first of them runs.
 */
#include "platform/backends/headless/headless_backend.h"

#include <algorithm>

namespace kamrel::platform {

namespace {
constexpr std::int64_t kNsPerMs = 1'000'000;
}

HeadlessBackend::HeadlessBackend(Options options) : options_(options) {}

// Events for the same moment run in the order they were added, as a multimap puts a new equal key
// last.
void HeadlessBackend::Schedule(std::int64_t at_ms, std::function<void(Platform&)> action) {
  const std::int64_t at_ns = at_ms * kNsPerMs;
  last_event_ns_ = std::max(last_event_ns_, at_ns);
  events_.emplace(at_ns, std::move(action));
}

void HeadlessBackend::Input(std::int64_t at_ms, const MachineInput& input) {
  Schedule(at_ms, [input](Platform& p) { p.Deliver(input); });
}

void HeadlessBackend::Key(std::int64_t at_ms, std::uint16_t word, std::uint8_t shift) {
  Input(at_ms, MachineInput::Key(word, shift));
}

void HeadlessBackend::Char(std::int64_t at_ms, std::uint8_t ascii) { Key(at_ms, ascii); }

// "AB" at 100 with a step of 10 gives keys at 100 and 110 and returns 120.
std::int64_t HeadlessBackend::Type(std::int64_t at_ms, std::string_view text,
                                   std::int64_t step_ms) {
  for (char c : text) {
    Char(at_ms, static_cast<std::uint8_t>(c));
    at_ms += step_ms;
  }
  return at_ms;
}

void HeadlessBackend::Extended(std::int64_t at_ms, std::uint8_t scan, std::uint8_t shift) {
  Key(at_ms, static_cast<std::uint16_t>(scan << 8), shift);
}

void HeadlessBackend::Break(std::int64_t at_ms) { Input(at_ms, MachineInput::Break()); }

void HeadlessBackend::MouseMove(std::int64_t at_ms, int col, int row) {
  Input(at_ms, MachineInput::MouseAt(col, row));
}

void HeadlessBackend::MouseButton(std::int64_t at_ms, bool right, bool pressed) {
  Input(at_ms, MachineInput::MouseButton(right, pressed));
}

void HeadlessBackend::At(std::int64_t at_ms, std::function<void(Platform&)> action) {
  Schedule(at_ms, std::move(action));
}

CivilTime HeadlessBackend::LocalTime(std::int64_t now_ns) {
  return CivilTimeAfter(options_.Start, now_ns);
}

void HeadlessBackend::RunNext() {
  const auto next = events_.begin();
  now_ns_ = std::max(now_ns_, next->first);
  // Taken out of the map before it runs, so that the action may itself schedule more.
  auto action = std::move(next->second);
  events_.erase(next);
  action(*platform_);
}

void HeadlessBackend::Wait(std::int64_t deadline_ns, bool timed) {
  ++waits_;
  if (!events_.empty() && events_.begin()->first <= deadline_ns) {
    RunNext();
    return;
  }
  if (deadline_ns == Platform::kNever) {
    throw HeadlessStall("the program waits for input that the script never gives");
  }
  // With the last event at 5 ms and the default limit, an untimed wait until 3,600,005 ms still
  // passes; a later deadline throws.
  if (!timed && deadline_ns > last_event_ns_ + options_.StallAfterMs * kNsPerMs) {
    throw HeadlessStall("the program still waits long after the script ended");
  }
  now_ns_ = std::max(now_ns_, deadline_ns);
}

// Also runs what an action adds for the present moment. The clock stands still, since nothing run
// here is later than now_ns_.
void HeadlessBackend::Poll() {
  while (!events_.empty() && events_.begin()->first <= now_ns_) RunNext();
}

void HeadlessBackend::Tone(std::uint16_t hz) { tones_.push_back({NowMs(), hz}); }

void HeadlessBackend::Ending(const ScreenFrame& last_page, int exit_code) {
  ended_ = true;
  exit_code_ = exit_code;
  last_page_.assign(last_page.Cells.begin(), last_page.Cells.end());
}

}  // namespace kamrel::platform
