/*
 * Runs small interactive programs on a Platform, so that a test can type keys and watch the screen
 * or a log file. Each mode shows its page, then loops on keys, mouse events or timer ticks. Pages
 * are drawn by writing straight into video memory.
 */
#include "tests/tmux/driver_modes.h"

#include <algorithm>

#include "base/key_codes.h"

namespace kamrel::testing::driver {

namespace pages = platform::test_pages;
using platform::Platform;

namespace {

constexpr std::uint16_t kTimerControl = 0x36;  // channel 0, square wave
// The timer chip counts at about 1193182 Hz, and divided by 1193 that is close to 1000 Hz.
constexpr std::uint16_t kDivisorFor1000Hz = 1193;
constexpr std::uint16_t kKeyQ = keys::scan::kQ << 8 | 'q';

// Counts timer interrupts and wakes the program every `every` of them.
class Ticks final : public platform::TimerInterruptHandler {
 public:
  explicit Ticks(std::uint32_t every) : every_(every) {}
  void Interrupt() override {
    if (++count_ % every_ == 0) ++Due;
  }
  // Never 0: with every_ 23 and count_ 5 it gives 18, and right after a wake the full 23.
  std::uint32_t InterruptsUntilWake() const override { return every_ - count_ % every_; }
  std::uint32_t Due = 0;

 private:
  std::uint32_t every_;
  std::uint32_t count_ = 0;
};

void RunTimerAt1000Hz(Platform& p, Ticks& ticks) {
  p.SetTimerVector(&ticks);
  p.ProgramTimer(0, kTimerControl, kDivisorFor1000Hz);
}

class MouseLog final : public platform::MouseEventHandler {
 public:
  MouseLog(Platform& p, FileLog& log) : p_(p), log_(log) {}
  void MouseEvent(std::uint16_t events) override {
    std::int16_t dx = 0, dy = 0;
    p_.MouseReadMotion(dx, dy);
    log_.Line("%02X %d %d", events, dx, dy);
  }

 private:
  Platform& p_;
  FileLog& log_;
};

// Compares only the low byte, the character, while LogKeys wants the scan code to match as well.
void WaitForQ(Platform& p) {
  while ((p.ReadKey() & 0xFF) != 'q') {
  }
}

}  // namespace

void Show(Platform& p, const pages::Page& page) {
  std::copy(page.begin(), page.end(), p.VideoMemory());
}

void Clear(Platform& p) { Show(p, pages::Blank()); }

void WriteText(Platform& p, int row, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Even bytes hold characters and odd ones attributes, which stay as they are.
    p.VideoMemory()[(row * pages::kCols + i) * 2] = static_cast<std::uint8_t>(text[i]);
  }
}

void LogKeys(Platform& p, const std::string& file) {
  FileLog log(file);
  Show(p, pages::Text("Tasten"));
  for (;;) {
    const std::uint16_t word = p.ReadKey();
    log.Line("%04X %02X", word, p.ShiftState());
    if (word == kKeyQ) break;
  }
  Clear(p);
}

void LogMouse(Platform& p, const std::string& file) {
  FileLog log(file);
  MouseLog handler(p, log);
  log.Line("present %d", p.MouseReset() ? 1 : 0);
  p.MouseSetEventHandler(0x1F, &handler);
  Show(p, pages::Text("Maus"));
  WaitForQ(p);
  // The handler and its log are locals, so the platform must let go of them before they are
  // destroyed.
  p.MouseSetEventHandler(0, nullptr);
  Clear(p);
}

void Idle(Platform& p) {
  Ticks ticks(55);
  RunTimerAt1000Hz(p, ticks);
  Show(p, pages::Text("Warte"));
  p.ReadKey();
}

void Animate(Platform& p) {
  Ticks ticks(23);
  RunTimerAt1000Hz(p, ticks);
  pages::Page page = pages::Text("Animation");
  for (std::uint32_t frame = 0;; ++frame) {
    while (ticks.Due == 0) {
      // Reads a key only when one is waiting, as ReadKey would otherwise hold up the animation.
      if (p.KeyWaiting() && (p.ReadKey() & 0xFF) == 'q') return;
      p.WaitForInterrupt();
    }
    // Set to zero, not counted down, so ticks missed during a slow frame are dropped.
    ticks.Due = 0;
    // A piece falls one row, a counter counts: a few cells per frame.
    const int row = 2 + static_cast<int>(frame % 20);
    for (int c = 0; c < 4; ++c) {
      // Wipes the piece's previous row; at row 2 that is 21, the last row of the round before.
      pages::Put(page, 30 + c, row == 2 ? 21 : row - 1, ' ', 0x07);
      pages::Put(page, 30 + c, row, 0xDB, 0x0C);
    }
    const std::string count = std::to_string(frame);
    for (std::size_t i = 0; i < count.size(); ++i) {
      pages::Put(page, 60 + static_cast<int>(i), 3, static_cast<std::uint8_t>(count[i]), 0x0E);
    }
    Show(p, page);
  }
}

}  // namespace kamrel::testing::driver
