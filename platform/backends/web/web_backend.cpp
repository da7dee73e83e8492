#include "platform/backends/web/web_backend.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/backends/web/page_events.h"
#include "platform/devices/vga_palette.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/page_text.h"

namespace kamrel::platform {

namespace {

constexpr int kPageWidth = PageRaster::kPageWidth;
constexpr int kPageHeight = PageRaster::kPageHeight;
constexpr std::int64_t kFrameNs = 16'666'667;

constexpr int kTextSize = 64;

// clang-format off
EM_JS(int, kamrel_take_event, (char* code, char* key, int size, int* numbers), {
  return Module.kamrel.takeEvent(code, key, size, numbers);
});
// Resolves after `ms` milliseconds (never for a negative `ms`) or at the
// next browser event, whichever comes first; on the moment itself for
// `exact`, else up to a millisecond late.
EM_ASYNC_JS(void, kamrel_wait, (double ms, int exact), { await Module.kamrel.wait(ms, exact); });
// How often something besides the browser's events has come (page.js).
EM_JS(int, kamrel_nudges, (), { return Module.kamrel.nudges; });
EM_JS(void, kamrel_draw, (const std::uint8_t* rgba, int x, int y, int width, int height), {
  Module.kamrel.draw(rgba, x, y, width, height);
});
EM_JS(void, kamrel_tone, (int hz), { Module.kamrel.tone(hz); });
EM_JS(int, kamrel_audible, (), { return Module.kamrel.audible() ? 1 : 0; });
EM_JS(void, kamrel_ended, (int code), { Module.kamrel.ended(code); });
EM_JS(int, kamrel_option, (const char* name, char* value, int size), {
  return Module.kamrel.option(UTF8ToString(name), value, size);
});
// clang-format on

// The page keeps the backend that runs, for the tests' look at the canvas.
EM_JS(void, kamrel_backend, (const WebBackend* backend), { Module.kamrel.backend = backend; });

// The layout of Painted(): the cells, then these.
constexpr std::size_t kPaintedTail = 10;

}  // namespace

WebBackend::~WebBackend() { kamrel_backend(nullptr); }

WebBackend::WebBackend(const VgaFont& font, bool monochrome)
    : monochrome_(monochrome),
      presenter_(font, *this, kFrameNs),
      storage_(ending_),
      rgba_(static_cast<std::size_t>(kPageWidth) * kPageHeight * 4, 0xFF) {
  kamrel_backend(this);
}

// ---- Time ----

std::int64_t WebBackend::NowNs() { return presenter_.NowNs(); }

CivilTime WebBackend::LocalTime(std::int64_t now_ns) { return HostLocalTime(NowNs() - now_ns); }

void WebBackend::PauseClock() {
  if (presenter_.StopClock()) kamrel_tone(0);
}

void WebBackend::ResumeClock() {
  if (presenter_.StartClock() && hz_ != 0) kamrel_tone(hz_);
}

// ---- Input ----

bool WebBackend::TakeInput(bool /*look*/) {
  bool delivered = false;
  char code[kTextSize], key[kTextSize];
  int numbers[4] = {};
  for (;;) {
    const int event = kamrel_take_event(code, key, kTextSize, numbers);
    if (event == kNoEvent) break;
    switch (event) {
      case kKeyDown: {
        const int bits = numbers[0];
        KeyModifiers mods;
        mods.LeftShift = bits & kLeftShift;
        mods.RightShift = bits & kRightShift;
        mods.Ctrl = bits & kCtrl;
        mods.LeftAlt = bits & kLeftAlt;
        mods.RightAlt = bits & kRightAlt;
        mods.AltGr = bits & kAltGr;
        mods.NumLock = bits & kNumLock;
        mods.CapsLock = bits & kCapsLock;
        keys_.KeyDown({code, key, mods}, typed_);
        break;
      }
      case kPointerMove:
      case kPointerButton:
        if (platform_ == nullptr) break;
        platform_->Deliver(
            MachineInput::MouseAt(std::clamp(numbers[0] / PageRaster::kCellWidth, 0, 79),
                                  std::clamp(numbers[1] / PageRaster::kCellHeight, 0, 24)));
        if (event == kPointerButton) {
          platform_->Deliver(MachineInput::MouseButton(numbers[2] != 0, numbers[3] != 0));
        }
        delivered = true;
        break;
      case kHidden: PauseClock(); break;
      case kShown: ResumeClock(); break;
      case kLeaving: EndProgram(); break;
      default: break;
    }
  }
  if (typed_.empty() || platform_ == nullptr) return delivered;
  // Taken out first: a delivery may end the program, which polls again.
  std::vector<MachineInput> keys;
  keys.swap(typed_);
  for (const MachineInput& key : keys) platform_->Deliver(key);
  return true;
}

void WebBackend::EndProgram() {
  // Leaving again while the exit procedures run changes nothing.
  if (ending_ || platform_ == nullptr) return;
  kamrel_tone(0);
  platform_->DeliverEndRequest();
}

// ---- Waiting ----

void WebBackend::Wait(std::int64_t deadline_ns, bool timed) { presenter_.Wait(deadline_ns, timed); }

bool WebBackend::Sleep(std::int64_t raw_ns, bool exact) {
  const int nudges = kamrel_nudges();
  kamrel_wait(
      raw_ns == Platform::kNever ? -1.0 : static_cast<double>(raw_ns - HostMonotonicNs()) / 1e6,
      exact ? 1 : 0);
  // Something came on the page's socket: the wait ends for the one who reads it.
  const bool nudged = watching_ && kamrel_nudges() != nudges;
  return TakeInput(true) || nudged;
}

void WebBackend::Poll() { presenter_.Poll(); }

// ---- Drawing ----

void WebBackend::Present(const ScreenFrame&) { presenter_.Present(); }

void WebBackend::Painted(const PageRaster& raster, const ScreenFrame& frame, BlinkPhase phase,
                         const std::vector<PageRaster::Run>& runs) {
  KeepPainted(frame, phase);
  if (!runs.empty()) Draw(raster, runs);
}

// The cells painted anew go to the canvas as one rectangle around them all.
void WebBackend::Draw(const PageRaster& raster, const std::vector<PageRaster::Run>& runs) {
  const std::uint8_t* page = raster.Pixels().data();
  const int width = raster.Width();
  int left = kPageWidth, right = 0, top = kPageHeight, bottom = 0;
  for (const PageRaster::Run& run : runs) {
    const int x0 = run.First * PageRaster::kCellWidth, x1 = run.End * PageRaster::kCellWidth;
    const int y0 = run.Row * PageRaster::kCellHeight, y1 = y0 + PageRaster::kCellHeight;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const Rgb& colour = kVgaPalette[page[static_cast<std::size_t>(y) * width + x]];
        std::uint8_t* out = rgba_.data() + (static_cast<std::size_t>(y) * kPageWidth + x) * 4;
        out[0] = colour.R;
        out[1] = colour.G;
        out[2] = colour.B;
      }
    }
    left = std::min(left, x0);
    right = std::max(right, x1);
    top = std::min(top, y0);
    bottom = std::max(bottom, y1);
  }
  kamrel_draw(rgba_.data(), left, top, right - left, bottom - top);
}

// ---- Sound and the end ----

void WebBackend::Tone(std::uint16_t hz) {
  hz_ = hz;
  if (!presenter_.ClockStopped()) kamrel_tone(hz);
}

bool WebBackend::SpeakerAudible() const { return kamrel_audible() != 0; }

void WebBackend::Ending(const ScreenFrame& last_page, int exit_code) {
  if (ended_) return;
  kamrel_tone(0);
  // What the program left on its page stays there: the abort message, say.
  presenter_.PaintLast(last_page);
  ended_ = true;
  kamrel_ended(exit_code);
}

void WebBackend::KeepPainted(const ScreenFrame& frame, BlinkPhase phase) {
  painted_.assign(frame.Cells.begin(), frame.Cells.end());
  painted_.insert(painted_.end(),
                  {frame.Cols, frame.Rows, frame.CursorCol, frame.CursorRow, frame.CursorStart,
                   frame.CursorEnd, frame.CellBottom, static_cast<std::uint8_t>(frame.Blink),
                   static_cast<std::uint8_t>(phase.CharactersShown),
                   static_cast<std::uint8_t>(phase.CursorShown)});
}

const std::string& WebBackend::PaintedText() const {
  // Nothing painted yet is no page of 80 × 25.
  ScreenFrame frame{.Cols = 0, .Rows = 0};
  if (painted_.size() >= kPaintedTail) {
    const std::uint8_t* tail = painted_.data() + painted_.size() - kPaintedTail;
    frame.Cells = std::span<const std::uint8_t>(painted_.data(), painted_.size() - kPaintedTail);
    frame.Cols = tail[0];
    frame.Rows = tail[1];
  }
  painted_text_ = PageText(frame);
  return painted_text_;
}

// ---- The page's address ----

PageOptions ReadPageOptions() {
  PageOptions options;
  char value[1024];
  options.Monochrome = kamrel_option("mono", value, sizeof(value)) >= 0;
  options.NetFigures = kamrel_option("figures", value, sizeof(value)) >= 0;
  options.Watch = kamrel_option("watch", value, sizeof(value)) >= 0;
  if (kamrel_option("replay", value, sizeof(value)) > 0) options.ReplayAddress = value;
  if (kamrel_option("replayFile", value, sizeof(value)) > 0) options.ReplayFile = value;
  if (kamrel_option("replayFailure", value, sizeof(value)) > 0) options.ReplayFailure = value;
  // ?partner alone: the right hand, as on the command line.
  if (const int length = kamrel_option("partner", value, sizeof(value)); length >= 0) {
    options.Partner = length > 0 ? value : "right";
  }
  for (const char* name : {"BLINKSWITCH", "CHECKSNOW"}) {
    if (kamrel_option(name, value, sizeof(value)) >= 0) {
      options.Environment.push_back(std::string(name) + "=" + value);
    }
  }
  return options;
}

}  // namespace kamrel::platform

// What the canvas shows, for the tests in the browser: the page painted
// last as UTF-8 text, and as its cells followed by the cursor and the blink
// (the layout of tests/web/raster_page.cpp).
extern "C" EMSCRIPTEN_KEEPALIVE const char* kamrel_painted_text(
    const kamrel::platform::WebBackend* page) {
  return page->PaintedText().c_str();
}
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* kamrel_painted_page(
    const kamrel::platform::WebBackend* page) {
  return page->Painted().empty() ? nullptr : page->Painted().data();
}
