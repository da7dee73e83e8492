// A small program on the window platform for the tests and benchmarks that
// run it under Xvfb. Usage: window_driver [--dump FILE] [--scale N] [--audio] MODE ARGS...
//   show PAGE...   shows each page (attrs, attrs-blink, glyphs, noise1, cursor-line,
//                  cursor-block, cursor-hidden), 'n' for the next one, 'q' to end
//   keys FILE      writes every key as "word shift" to FILE until 'q'
//   mouse FILE     writes every mouse event and motion to FILE until 'q'
//   game           the game itself
//   wait FILE      waits for keys; its exit procedure writes FILE; 'q' ends, Ctrl-Break
//                  aborts with a message
//   files DIR      makes two swap files in DIR and waits for keys: 's' a segmentation
//                  fault, 'a' an abort, 'q' ends
//   idle           waits for a key with the timer running at 1000 Hz
//   animate        changes the page every 23 ms, as the fastest level does, until 'q'
// --dump FILE keeps the page in FILE each time it is presented: the cells,
// then cursor column, row, start and end line, the cell's last line and blink.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/program.h"
#include "platform/backends/desktop/window_main.h"
#include "platform/machine/platform.h"
#include "tests/tmux/driver_modes.h"

namespace {

using kamrel::platform::Platform;
using kamrel::platform::PlatformBackend;
using kamrel::platform::ScreenFrame;
namespace pages = kamrel::platform::test_pages;
using namespace kamrel::testing::driver;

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
    LogKeys(p, args[1]);
  } else if (mode == "mouse" && args.size() > 1) {
    LogMouse(p, args[1]);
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
        Clear(p);
        WriteText(p, 2, "Programm abgebrochen");
        p.Halt(255);
      }
    }
  } else if (mode == "files" && args.size() > 1) {
    for (int i = 0; i < 2; ++i) {
      std::uint16_t handle = 0;
      std::string made;
      p.Files().CreateUnique(args[1] + "/", 0, handle, made);
    }
    Show(p, pages::Text("Auslagerungsdateien"));
    for (;;) {
      const std::uint8_t key = p.ReadKey() & 0xFF;
      if (key == 's') raise(SIGSEGV);
      if (key == 'a') std::abort();
      if (key == 'q') return;
    }
  } else if (mode == "game") {
    kamrel::game::RunKamrel(p);
  } else if (mode == "idle") {
    Idle(p);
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
  std::optional<PageRecorder> recorder;
  return kamrel::platform::RunInWindow(std::move(context), Program, options,
                                       [&](kamrel::platform::WindowBackend& window,
                                           kamrel::platform::ProcessContext&) -> PlatformBackend* {
                                         if (dump.empty()) return &window;
                                         return &recorder.emplace(window, dump);
                                       });
}
