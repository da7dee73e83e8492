// A small program on the terminal platform for the tests and benchmarks
// that run it inside tmux. Usage: terminal_driver [--audio] MODE ARGS...
//   show PAGE...     shows each page (attrs, attrs-blink, glyphs, noise1, noise2),
//                    'n' for the next one, 'q' to end
//   keys FILE        writes every key as "word shift" to FILE until 'q'
//   mouse FILE       writes every mouse event and motion to FILE until 'q'
//   wait FILE [PAGE] waits for keys; its exit procedure writes FILE; 'q' ends,
//                    'a' aborts with a message, Ctrl-C aborts, 's', 'b', 'f'
//                    crash by SIGSEGV, abort() and SIGFPE, 't' beeps
//   tones FILE       shows "Töne", plays 440 Hz and then 880 Hz for 150 ms each,
//                    writes "played" to FILE, then "audible 0" or "audible 1"
//                    once the sound device is known, and waits for 'q'
//   idle             waits for a key with the timer running at 1000 Hz
//   animate          changes the page every 23 ms, as the fastest level does, until 'q'
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/terminal_main.h"
#include "tests/tmux/test_pages.h"

namespace {

using kamrel::platform::Platform;
namespace pages = kamrel::platform::test_pages;

void Show(Platform& p, const pages::Page& page) {
  std::copy(page.begin(), page.end(), p.VideoMemory());
}

void Clear(Platform& p) { Show(p, pages::Blank()); }

void WriteText(Platform& p, int row, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    p.VideoMemory()[(row * 80 + i) * 2] = static_cast<std::uint8_t>(text[i]);
  }
}

class FileLog {
 public:
  explicit FileLog(const std::string& name) : file_(std::fopen(name.c_str(), "w")) {}
  ~FileLog() {
    if (file_) std::fclose(file_);
  }
  template <typename... Args>
  void Line(const char* format, Args... args) {
    if (!file_) return;
    std::fprintf(file_, format, args...);
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
};

class Ticks final : public kamrel::platform::TimerInterruptHandler {
 public:
  explicit Ticks(std::uint32_t every) : every_(every) {}
  void Interrupt() override {
    if (++count_ % every_ == 0) ++Due;
  }
  std::uint32_t InterruptsUntilWake() const override { return every_ - count_ % every_; }
  std::uint32_t Due = 0;

 private:
  std::uint32_t every_;
  std::uint32_t count_ = 0;
};

class BreakFlag final : public kamrel::platform::InterruptHandler {
 public:
  void Interrupt() override { Pressed = true; }
  bool Pressed = false;
};

class MouseLog final : public kamrel::platform::MouseEventHandler {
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

pages::Page Named(std::string_view name) {
  if (name == "attrs" || name == "attrs-blink") return pages::Attributes();
  if (name == "glyphs") return pages::Glyphs();
  if (name == "noise1") return pages::Noise(1);
  if (name == "noise2") return pages::Noise(2);
  return pages::Text(name);
}

void ShowPages(Platform& p, const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    p.SetBlink(args[i] == "attrs-blink");
    Show(p, Named(args[i]));
    for (;;) {
      const std::uint8_t key = p.ReadKey() & 0xFF;
      if (key == 'n' && i + 1 < args.size()) break;
      if (key == 'q') {
        Clear(p);
        return;
      }
    }
  }
}

void Wait(Platform& p, const std::string& mark, const std::string& page) {
  FileLog(mark + ".pid").Line("%d", static_cast<int>(getpid()));
  BreakFlag break_flag;
  p.SetBreakVector(&break_flag);
  p.ExitProc = [mark] { FileLog(mark).Line("exit"); };
  Show(p, page.empty() ? pages::Text("Warte auf Tasten") : Named(page));
  p.SetCursorPos(3, 4);
  for (;;) {
    const std::uint8_t key = p.ReadKey() & 0xFF;
    if (key == 'q') {
      Clear(p);
      return;
    }
    if (key == 'a' || break_flag.Pressed) {
      Clear(p);
      WriteText(p, 2, "Programm abgebrochen");
      p.Halt(255);
    }
    if (key == 't') {
      p.Sound(880);
      p.Delay(100);
      p.NoSound();
    }
    if (key == 's') std::raise(SIGSEGV);
    if (key == 'b') std::abort();
    if (key == 'f') std::raise(SIGFPE);
  }
}

void Animate(Platform& p) {
  Ticks ticks(23);
  p.SetTimerVector(&ticks);
  p.ProgramTimer(0, 0x36, 1193);
  pages::Page page = pages::Text("Animation");
  for (std::uint32_t frame = 0;; ++frame) {
    while (ticks.Due == 0) {
      if (p.KeyWaiting() && (p.ReadKey() & 0xFF) == 'q') return;
      p.WaitForInterrupt();
    }
    ticks.Due = 0;
    // A piece falls one row, a counter counts: a few cells per frame.
    const int row = 2 + static_cast<int>(frame % 20);
    for (int c = 0; c < 4; ++c) {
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

void Tones(Platform& p, FileLog& log) {
  Show(p, pages::Text("T\x94ne"));
  p.Sound(440);
  p.Delay(150);
  p.Sound(880);
  p.Delay(150);
  p.NoSound();
  log.Line("played");
  log.Line("audible %d", p.SpeakerAudible() ? 1 : 0);
  while ((p.ReadKey() & 0xFF) != 'q') {
  }
  Clear(p);
}

void Idle(Platform& p) {
  Ticks ticks(55);
  p.SetTimerVector(&ticks);
  p.ProgramTimer(0, 0x36, 1193);
  Show(p, pages::Text("Warte"));
  p.ReadKey();
}

void Program(Platform& p) {
  const std::vector<std::string>& args = p.Arguments();
  if (args.empty()) return;
  const std::string& mode = args[0];
  if (mode == "show") {
    ShowPages(p, args);
  } else if (mode == "keys" && args.size() > 1) {
    FileLog log(args[1]);
    Show(p, pages::Text("Tasten"));
    for (;;) {
      const std::uint16_t word = p.ReadKey();
      log.Line("%04X %02X", word, p.ShiftState());
      if (word == 0x1071) break;
    }
    Clear(p);
  } else if (mode == "mouse" && args.size() > 1) {
    FileLog log(args[1]);
    MouseLog handler(p, log);
    log.Line("present %d", p.MouseReset() ? 1 : 0);
    p.MouseSetEventHandler(0x1F, &handler);
    Show(p, pages::Text("Maus"));
    while ((p.ReadKey() & 0xFF) != 'q') {
    }
    Clear(p);
  } else if (mode == "wait" && args.size() > 1) {
    Wait(p, args[1], args.size() > 2 ? args[2] : "");
  } else if (mode == "tones" && args.size() > 1) {
    FileLog log(args[1]);
    Tones(p, log);
  } else if (mode == "idle") {
    Idle(p);
  } else if (mode == "animate") {
    Animate(p);
  }
}

}  // namespace

int main(int argc, char** argv) {
  kamrel::platform::TerminalOptions options;
  options.Audio = false;
  std::vector<char*> args(argv, argv + argc);
  if (args.size() > 1 && std::strcmp(args[1], "--audio") == 0) {
    options.Audio = true;
    args.erase(args.begin() + 1);
  }
  return kamrel::platform::RunInTerminal(static_cast<int>(args.size()), args.data(), Program,
                                         options);
}
