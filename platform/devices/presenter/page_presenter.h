// platform/devices/presenter/: when the page in pixels is painted and shown, and how long the
// program's waits sleep, for the desktop window and the browser's page.
//
// The page on a screen of pixels that a backend draws on: painted when the
// program presents it, at most once a frame of the display, and when the
// cursor or blinking characters change at the VGA's rate; the program's
// clock stands still while nobody sees the screen, and nothing blinks then.
// A wait sleeps until its deadline, the next moment the page looks
// different, or input, whichever comes first.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/devices/raster/page_raster.h"
#include "platform/machine/host_clock.h"

namespace kamrel::platform {

// What the backend gives the presenter: its input, its sleep, its screen.
class PresenterScreen {
 public:
  // Delivers the input that came; true when anything was delivered or the
  // wait must end for another reason. With `look` false only what is
  // already at hand, without asking the host for more.
  virtual bool TakeInput(bool look) = 0;
  // Sleeps until `raw_ns` on the host's monotonic clock (Platform::kNever:
  // until input) or until input comes, then takes it in; true as TakeInput.
  // `exact`: the program asked for that moment itself (a delay), which
  // ends on it as closely as the screen can; else it may end a little late.
  virtual bool Sleep(std::int64_t raw_ns, bool exact) = 0;
  // The page was painted as `raster` holds it now: the cells of `runs`
  // anew (none when it looks as it did); `frame` and `phase` as painted.
  virtual void Painted(const PageRaster& raster, const ScreenFrame& frame, BlinkPhase phase,
                       const std::vector<PageRaster::Run>& runs) = 0;

 protected:
  ~PresenterScreen() = default;
};

class PagePresenter {
 public:
  PagePresenter(const VgaFont& font, PresenterScreen& screen, std::int64_t frame_ns)
      : raster_(font), screen_(screen), frame_ns_(frame_ns) {}

  // Where the page is read back from when it is painted.
  void Attach(const Platform& platform) { platform_ = &platform; }
  void Detach() { platform_ = nullptr; }
  void SetFrameNs(std::int64_t frame_ns) { frame_ns_ = frame_ns; }

  // The program's clock.
  std::int64_t NowNs() const { return clock_.NowNs(); }
  bool ClockStopped() const { return clock_.Stopped(); }
  // Each is true when it changed something.
  bool StopClock() { return clock_.Stop(); }
  bool StartClock() { return clock_.Start(); }

  // The backend's Wait, Poll and Present.
  void Wait(std::int64_t deadline_ns, bool timed);
  void Poll();
  void Present();

  // Nobody waits any more: a delay passes at once on the program's clock.
  void SkipDelays() { skip_delays_ = true; }
  // Paints `frame` now, whatever the frame rate, and paints nothing after it.
  void PaintLast(const ScreenFrame& frame);
  // Paints nothing any more.
  void Stop() { stopped_ = true; }

  const PageRaster& Raster() const { return raster_; }

 private:
  bool TakeInput(std::int64_t raw_ns);
  void Flush(std::int64_t raw_ns);
  void Paint(const ScreenFrame& frame, std::int64_t raw_ns);
  bool BlinkDue(std::int64_t raw_ns) const { return !clock_.Stopped() && raw_ns >= next_blink_ns_; }

  PageRaster raster_;
  PresenterScreen& screen_;
  const Platform* platform_ = nullptr;
  StoppableClock clock_;
  std::int64_t frame_ns_;
  bool dirty_ = false;  // presented but not yet painted
  bool stopped_ = false;
  bool skip_delays_ = false;
  std::int64_t next_frame_ns_ = 0;
  std::int64_t next_blink_ns_ = Platform::kNever;
  std::int64_t looked_ns_ = 0;  // when input was last taken in
};

}  // namespace kamrel::platform
