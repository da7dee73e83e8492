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
//   apart FILE       writes "audible 0" or "audible 1" to FILE once the sound
//                    device is known, plays 440 Hz for 150 ms, a second of
//                    silence and 880 Hz for 150 ms, writes "played", waits for 'q'
//                    (both write to FILE.held, before "played", the nanoseconds
//                    of CLOCK_MONOTONIC each sound lasted: late waits lengthen it)
//   idle             waits for a key with the timer running at 1000 Hz
//   animate          changes the page every 23 ms, as the fastest level does, until 'q'
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backends/terminal/terminal_main.h"
#include "platform/machine/platform.h"
#include "tests/tmux/driver_modes.h"

namespace {

using kamrel::platform::Platform;
namespace pages = kamrel::platform::test_pages;
using namespace kamrel::testing::driver;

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

// The clock the speaker stamps its changes with.
long long MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

void Tones(Platform& p, FileLog& log, const std::string& held) {
  Show(p, pages::Text("T\x94ne"));
  const long long on = MonotonicNs();
  p.Sound(440);
  p.Delay(150);
  p.Sound(880);
  p.Delay(150);
  p.NoSound();
  FileLog(held).Line("%lld", MonotonicNs() - on);
  log.Line("played");
  log.Line("audible %d", p.SpeakerAudible() ? 1 : 0);
  while ((p.ReadKey() & 0xFF) != 'q') {
  }
  Clear(p);
}

void TonesApart(Platform& p, FileLog& log, const std::string& held) {
  Show(p, pages::Text("T\x94ne"));
  log.Line("audible %d", p.SpeakerAudible() ? 1 : 0);
  long long on = MonotonicNs();
  p.Sound(440);
  p.Delay(150);
  p.NoSound();
  const long long first = MonotonicNs() - on;
  p.Delay(1000);
  on = MonotonicNs();
  p.Sound(880);
  p.Delay(150);
  p.NoSound();
  FileLog(held).Line("%lld %lld", first, MonotonicNs() - on);
  log.Line("played");
  while ((p.ReadKey() & 0xFF) != 'q') {
  }
  Clear(p);
}

void Program(Platform& p) {
  const std::vector<std::string>& args = p.Arguments();
  if (args.empty()) return;
  const std::string& mode = args[0];
  if (mode == "show") {
    ShowPages(p, args);
  } else if (mode == "keys" && args.size() > 1) {
    LogKeys(p, args[1]);
  } else if (mode == "mouse" && args.size() > 1) {
    LogMouse(p, args[1]);
  } else if (mode == "wait" && args.size() > 1) {
    Wait(p, args[1], args.size() > 2 ? args[2] : "");
  } else if (mode == "tones" && args.size() > 1) {
    FileLog log(args[1]);
    Tones(p, log, args[1] + ".held");
  } else if (mode == "apart" && args.size() > 1) {
    FileLog log(args[1]);
    TonesApart(p, log, args[1] + ".held");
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
