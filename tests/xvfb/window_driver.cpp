// A small program on the window platform for the tests and benchmarks that
// run it under Xvfb. Usage: window_driver [--dump FILE] [--scale N] [--audio] MODE ARGS...
//   show PAGE...   shows each page (attrs, attrs-blink, glyphs, noise1, cursor-line,
//                  cursor-block, cursor-hidden), 'n' for the next one, 'q' to end
//   keys FILE      writes every key as "word shift" to FILE until 'q'
//   mouse FILE     writes every mouse event and motion to FILE until 'q'
//   game           the game itself
//   wait FILE      waits for keys; its exit procedure writes FILE; 'q' ends, Ctrl-Break
//                  aborts with a message
//   idle           waits for a key with the timer running at 1000 Hz
//   animate        changes the page every 23 ms, as the fastest level does, until 'q'
// --dump FILE keeps the page in FILE each time it is presented: the cells,
// then cursor column, row, start and end line, the cell's last line and blink.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "game/program.h"
#include "platform/platform.h"
#include "platform/window/window_backend.h"
#include "tests/tmux/test_pages.h"

namespace {

using kamrel::platform::Platform;
using kamrel::platform::PlatformBackend;
using kamrel::platform::ScreenFrame;
namespace pages = kamrel::platform::test_pages;

// The window backend, with each page it is given kept in a file as well.
class PageRecorder final : public PlatformBackend {
 public:
  PageRecorder(PlatformBackend& inner, std::string path) : inner_(inner), path_(std::move(path)) {}
  void Attach(Platform& platform) override { inner_.Attach(platform); }
  kamrel::platform::DisplayConfig Display() const override { return inner_.Display(); }
  bool MousePresent() const override { return inner_.MousePresent(); }
  std::int64_t NowNs() override { return inner_.NowNs(); }
  kamrel::platform::CivilTime LocalTime(std::int64_t now_ns) override {
    return inner_.LocalTime(now_ns);
  }
  void Wait(std::int64_t deadline_ns, bool timed) override { inner_.Wait(deadline_ns, timed); }
  void Poll() override { inner_.Poll(); }
  void Present(const ScreenFrame& frame) override {
    Record(frame);
    inner_.Present(frame);
  }
  void Tone(std::uint16_t hz) override { inner_.Tone(hz); }
  bool SpeakerAudible() const override { return inner_.SpeakerAudible(); }
  void Ending(const ScreenFrame& last_page, int exit_code) override {
    Record(last_page);
    inner_.Ending(last_page, exit_code);
  }

 private:
  void Record(const ScreenFrame& frame) {
    std::vector<std::uint8_t> bytes(frame.Cells.begin(), frame.Cells.end());
    bytes.insert(bytes.end(), {frame.CursorCol, frame.CursorRow, frame.CursorStart, frame.CursorEnd,
                               frame.CellBottom, static_cast<std::uint8_t>(frame.Blink)});
    if (bytes == last_) return;
    last_ = bytes;
    // Whole or not at all, for a reader that may look at any moment.
    const std::string temporary = path_ + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    std::rename(temporary.c_str(), path_.c_str());
  }

  PlatformBackend& inner_;
  std::string path_;
  std::vector<std::uint8_t> last_;
};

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

void Show(Platform& p, const pages::Page& page) {
  std::copy(page.begin(), page.end(), p.VideoMemory());
}

void ShowNamed(Platform& p, std::string_view name) {
  p.SetBlink(name == "attrs-blink");
  p.SetCursorShape(0x20, 0);
  if (name == "attrs" || name == "attrs-blink") return Show(p, pages::Attributes());
  if (name == "glyphs") return Show(p, pages::Glyphs());
  if (name == "noise1") return Show(p, pages::Noise(1));
  Show(p, pages::Text(name));
  p.SetCursorPos(10, 5);
  if (name == "cursor-line") p.SetCursorShape(6, 7);
  if (name == "cursor-block") p.SetCursorShape(0, 15);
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

void Program(Platform& p) {
  const std::vector<std::string>& args = p.Arguments();
  if (args.empty()) return;
  const std::string& mode = args[0];
  if (mode == "show") {
    for (std::size_t i = 1; i < args.size(); ++i) {
      ShowNamed(p, args[i]);
      for (;;) {
        const std::uint8_t key = p.ReadKey() & 0xFF;
        if (key == 'n' && i + 1 < args.size()) break;
        if (key == 'q') return;
      }
    }
  } else if (mode == "keys" && args.size() > 1) {
    FileLog log(args[1]);
    Show(p, pages::Text("Tasten"));
    for (;;) {
      const std::uint16_t word = p.ReadKey();
      log.Line("%04X %02X", word, p.ShiftState());
      if (word == 0x1071) break;
    }
  } else if (mode == "mouse" && args.size() > 1) {
    FileLog log(args[1]);
    MouseLog handler(p, log);
    log.Line("present %d", p.MouseReset() ? 1 : 0);
    p.MouseSetEventHandler(0x1F, &handler);
    Show(p, pages::Text("Maus"));
    while ((p.ReadKey() & 0xFF) != 'q') {
    }
  } else if (mode == "wait" && args.size() > 1) {
    BreakFlag break_flag;
    p.SetBreakVector(&break_flag);
    const std::string mark = args[1];
    p.ExitProc = [mark] { FileLog(mark).Line("exit"); };
    Show(p, pages::Text("Warte auf Tasten"));
    for (;;) {
      const std::uint8_t key = p.ReadKey() & 0xFF;
      if (key == 'q') return;
      if (break_flag.Pressed) {
        Show(p, pages::Blank());
        const std::string_view text = "Programm abgebrochen";
        for (std::size_t i = 0; i < text.size(); ++i) {
          p.VideoMemory()[(2 * 80 + i) * 2] = static_cast<std::uint8_t>(text[i]);
        }
        p.Halt(255);
      }
    }
  } else if (mode == "game") {
    kamrel::game::RunKamrel(p);
  } else if (mode == "idle") {
    Ticks ticks(55);
    p.SetTimerVector(&ticks);
    p.ProgramTimer(0, 0x36, 1193);
    Show(p, pages::Text("Warte"));
    p.ReadKey();
  } else if (mode == "animate") {
    Animate(p);
  }
}

}  // namespace

int main(int argc, char** argv) {
  kamrel::platform::WindowOptions options;
  options.Audio = false;
  options.Scale = 1;
  std::string dump;
  kamrel::platform::ProcessContext context;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--dump" && i + 1 < argc) {
      dump = argv[++i];
    } else if (arg == "--scale" && i + 1 < argc) {
      options.Scale = std::atoi(argv[++i]);
    } else if (arg == "--audio") {
      options.Audio = true;
    } else {
      context.Arguments.emplace_back(arg);
    }
  }
  if (char* cwd = getcwd(nullptr, 0)) {
    context.WorkingDirectory = cwd;
    std::free(cwd);
  }
  std::string error;
  const auto font = kamrel::platform::LoadVgaFont(options.Fonts, error);
  if (!font) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto window = kamrel::platform::WindowBackend::Open(*font, options, error);
  if (!window) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  PageRecorder recorder(*window, dump.empty() ? "/dev/null" : dump);
  PlatformBackend& backend = dump.empty() ? static_cast<PlatformBackend&>(*window) : recorder;
  Platform platform(backend, std::move(context));
  try {
    Program(platform);
    platform.Halt(0);
  } catch (const kamrel::platform::ProgramEnded& ended) {
    return ended.ExitCode;
  }
}
