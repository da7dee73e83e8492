#include "platform/devices/presenter/page_presenter.h"

#include <algorithm>

#include "platform/machine/platform_backend.h"

namespace kamrel::platform {

void PagePresenter::Wait(std::int64_t deadline_ns, bool timed) {
  std::int64_t raw = HostMonotonicNs();
  if (TakeInput(raw)) return;
  for (;;) {
    if ((dirty_ && raw >= next_frame_ns_) || BlinkDue(raw)) Flush(raw);
    const std::int64_t now = clock_.NowNs();
    if (skip_delays_ && deadline_ns != Platform::kNever) {
      clock_.Skip(deadline_ns - now);
      return;
    }
    if (!clock_.Stopped() && now >= deadline_ns) return;
    std::int64_t wake = Platform::kNever;
    bool exact = false;
    if (!clock_.Stopped()) {
      if (deadline_ns != Platform::kNever) wake = raw + (deadline_ns - now);
      exact = timed;
      if (next_blink_ns_ < wake) {
        wake = next_blink_ns_;
        exact = false;
      }
    }
    if (dirty_ && next_frame_ns_ < wake) {
      wake = next_frame_ns_;
      exact = false;
    }
    const bool taken = screen_.Sleep(wake, exact);
    raw = looked_ns_ = HostMonotonicNs();
    if (taken) return;
  }
}

void PagePresenter::Poll() {
  const std::int64_t raw = HostMonotonicNs();
  TakeInput(raw);
  if (dirty_ && raw >= next_frame_ns_) Flush(raw);
}

bool PagePresenter::TakeInput(std::int64_t raw_ns) {
  // Straight after a look the host has nothing new to tell: a program that
  // checks for keys right after waking costs no system call.
  const bool look = raw_ns - looked_ns_ >= kLookAgainNs;
  if (look) looked_ns_ = raw_ns;
  return screen_.TakeInput(look);
}

void PagePresenter::Present() {
  // The page is read back through the platform when it is painted, so that
  // a frame held back to the display's rate is the page as it is then.
  dirty_ = true;
  const std::int64_t raw = HostMonotonicNs();
  if (raw >= next_frame_ns_) Flush(raw);
}

void PagePresenter::PaintLast(const ScreenFrame& frame) {
  if (stopped_) return;
  Paint(frame, HostMonotonicNs());
  stopped_ = true;
}

void PagePresenter::Flush(std::int64_t raw_ns) {
  if (platform_ == nullptr || stopped_) {
    // Nothing to paint from: no frame or blink is due until there is, or
    // every wait would find one due at once and never sleep.
    dirty_ = false;
    next_blink_ns_ = Platform::kNever;
    return;
  }
  Paint(platform_->Frame(), raw_ns);
}

void PagePresenter::Paint(const ScreenFrame& frame, std::int64_t raw_ns) {
  const BlinkPhase phase = BlinkPhaseAt(raw_ns);
  const std::vector<PageRaster::Run>& runs =
      raster_.Paint(frame, phase.CharactersShown, phase.CursorShown);
  dirty_ = false;
  next_blink_ns_ = NextBlinkChangeNs(raw_ns, raster_.HasCursor(), raster_.CharactersBlink());
  screen_.Painted(raster_, frame, phase, runs);
  if (!runs.empty()) next_frame_ns_ = raw_ns + frame_ns_;
}

}  // namespace kamrel::platform
