// CPU time of the window platform under Xvfb over 10 s: while the program
// waits for a key, while it changes the page every 23 ms as the fastest
// level does, and while the game itself is played at level 0; the game at
// its title, its level prompt and at level 9 in the window beside the same
// game in a terminal (tmux), each with the wake-ups a second of all its
// threads and its CPU; what the window holds resident, by mapping; and the
// time from start to the first page in the window. Prints each figure and
// whether it is within the target.
// Usage: window_cpu_bench [SECONDS [GAME]], GAME another build of the game
// to measure, an older one say.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tmux/tmux_session.h"
#include "tests/xvfb/virtual_display.h"

namespace {

using kamrel::platform::testing::BackgroundProgram;
using kamrel::platform::testing::Image;
using kamrel::platform::testing::ScratchDirectory;
using kamrel::platform::testing::TmuxSession;
using kamrel::platform::testing::VirtualDisplay;
using kamrel::platform::testing::WaitUntil;
using Clock = std::chrono::steady_clock;

// CPU time of a process, in seconds: from the scheduler's nanosecond count
// where the kernel keeps one, else from the clock ticks of user plus system time.
double CpuSeconds(int pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream schedstat(proc + "/schedstat");
  long long ns = 0;
  if (schedstat >> ns) return static_cast<double>(ns) / 1e9;
  std::ifstream in(proc + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string g_game = KAMREL_GAME_BINARY;  // set once, from the command line

// A field of /proc/PID[/task/TID]/status, in its own unit (kB for memory).
long StatusField(const std::string& proc, const std::string& field) {
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The CPU seconds and the sleeps (each one wake-up) of all the process's
// threads so far.
struct Usage {
  double Cpu = 0;
  long Sleeps = 0;
};

Usage UsageOf(int pid) {
  Usage usage;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) usage.Cpu += ns / 1e9;
    usage.Sleeps += StatusField(task.path().string(), "voluntary_ctxt_switches");
  }
  return usage;
}

struct Rates {
  double WakeUps = -1;  // a second
  double Cpu = -1;      // % of one core
};

Rates RatesOver(int pid, int seconds) {
  const Usage before = UsageOf(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Usage after = UsageOf(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return {static_cast<double>(after.Sleeps - before.Sleeps) / wall,
          100.0 * (after.Cpu - before.Cpu) / wall};
}

// Resident kB by what holds it: SDL2 itself, the X and graphics libraries
// and shared memory of its video, the libraries of its sound (PulseAudio,
// ALSA and what they load), the C library, the program's own file, its
// heap, the rest of its anonymous memory and its stack.
std::map<std::string, long> ResidentByKind(int pid) {
  std::error_code error;
  const std::string self =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
  const auto starts = [](const std::string& file, std::initializer_list<const char*> prefixes) {
    for (const char* prefix : prefixes) {
      if (file.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  std::map<std::string, long> resident;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string kind;
  for (std::string line; std::getline(smaps, line);) {
    if (line.rfind("Rss:", 0) == 0) {
      resident[kind] += std::stol(line.substr(4));
      continue;
    }
    // A mapping's first line: address range, mode, offset, device, inode, name.
    if (line.find(':') == std::string::npos || line.find('-') >= line.find(' ')) continue;
    std::string field, name;
    std::istringstream fields(line);
    for (int i = 0; i < 5; ++i) fields >> field;
    fields >> name;
    const std::string file = std::filesystem::path(name).filename().string();
    if (name.empty()) {
      kind = "anonymous memory";
    } else if (name == self) {
      kind = "the program's own file";
    } else if (name == "[heap]") {
      kind = "the heap";
    } else if (name.front() == '[') {
      kind = "the stack and the kernel's pages";
    } else if (starts(file, {"libSDL2"})) {
      kind = "libSDL2";
    } else if (starts(file, {"libX", "libxcb", "libGL", "libEGL", "libdrm", "libgbm", "libwayland",
                             "libxkb", "libdecor", "libexpat", "libbsd", "libmd"}) ||
               starts(name, {"/SYSV", "/dev/", "/memfd:"})) {
      kind = "SDL's video: X, graphics and shared memory";
    } else if (starts(file, {"libc.", "libm.", "ld-linux", "libpthread", "LC_", "SYS_LC", "gconv",
                             "ISO8859", "locale"})) {
      kind = "the C library and its locale files";
    } else {
      kind = "SDL's sound: PulseAudio, ALSA and what they load";
    }
  }
  return resident;
}

// The game at its title, its level prompt and at level 9.
struct States {
  Rates Title, Prompt, Level9;
  long ResidentKb = -1;  // at the level prompt
  std::map<std::string, long> ByKind;
};

States GameInWindow(VirtualDisplay& display, int seconds) {
  States states;
  ScratchDirectory dir;
  BackgroundProgram program({g_game, "--window"}, dir.File(""), dir.File("output"));
  if (!WaitUntil([&] { return display.FindWindow("KAMREL") != 0; }, std::chrono::seconds(20))) {
    std::printf("the game's window did not open\n");
    return states;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  states.Title = RatesOver(program.Pid(), seconds);
  display.Xdotool({"key", "space"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  states.Prompt = RatesOver(program.Pid(), seconds);
  states.ResidentKb = StatusField("/proc/" + std::to_string(program.Pid()), "VmRSS");
  states.ByKind = ResidentByKind(program.Pid());
  display.Xdotool({"key", "9"});
  display.Xdotool({"key", "Return"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  states.Level9 = RatesOver(program.Pid(), seconds);
  return states;
}

States GameInTerminal(int seconds) {
  States states;
  if (!TmuxSession::Available()) return states;
  ScratchDirectory dir;
  TmuxSession tmux(
      80, 25,
      "cd " + dir.File("") + " && exec env TERM=xterm-256color COLORTERM=truecolor " + g_game);
  if (!tmux.WaitFor("Weiter mit Tastendruck.", std::chrono::seconds(10))) return states;
  const int pid = std::stoi(tmux.Format("#{pane_pid}"));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  states.Title = RatesOver(pid, seconds);
  tmux.SendKeys({"Space"});
  if (!tmux.WaitFor("Spielstärke [0..9]", std::chrono::seconds(10))) return states;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  states.Prompt = RatesOver(pid, seconds);
  states.ResidentKb = StatusField("/proc/" + std::to_string(pid), "VmRSS");
  tmux.SendKeys({"9", "Enter"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  states.Level9 = RatesOver(pid, seconds);
  return states;
}

// The window beside the terminal: wake-ups at most the terminal's plus
// the blink's changes (the cursor's 8.8 a second at the prompt), CPU at
// most 1.5 times the terminal's.
bool CompareWithTerminal(VirtualDisplay& display, int seconds) {
  const States window = GameInWindow(display, seconds);
  const States terminal = GameInTerminal(seconds);
  struct Row {
    const char* Name;
    Rates States::*State;
    double Blink;      // changes a second the window may add
    bool CpuMeasured;  // against the terminal's (which at the prompt takes none)
  };
  const Row rows[] = {{"title", &States::Title, 0, true},
                      {"level prompt", &States::Prompt, 8.8, false},
                      {"level 9", &States::Level9, 0, true}};
  bool ok = true;
  std::printf("\nthe game in the window and in a terminal, over %d s each:\n", seconds);
  for (const Row& row : rows) {
    const Rates& w = window.*row.State;
    const Rates& t = terminal.*row.State;
    // (a wake-up a second for the measurement's own noise)
    const bool wakes = w.WakeUps <= t.WakeUps + row.Blink + 1;
    const bool cpu = !row.CpuMeasured || w.Cpu <= 1.5 * t.Cpu;
    std::printf(
        "%-13s wake-ups %6.1f/s (terminal %6.1f/s): %s;  CPU %6.3f %% (terminal %6.3f %%)%s\n",
        row.Name, w.WakeUps, t.WakeUps, wakes ? "ok" : "MISSED", w.Cpu, t.Cpu,
        !row.CpuMeasured ? ""
        : cpu            ? ": ok"
                         : ": MISSED");
    ok = ok && wakes && cpu;
  }
  std::printf("resident at the level prompt: window %.1f MB, terminal %.1f MB\n",
              static_cast<double>(window.ResidentKb) / 1024,
              static_cast<double>(terminal.ResidentKb) / 1024);
  std::vector<std::pair<long, std::string>> order;
  for (const auto& [kind, kb] : window.ByKind) order.emplace_back(-kb, kind);
  std::sort(order.begin(), order.end());
  for (const auto& [kb, kind] : order) std::printf("  %7ld kB  %s\n", -kb, kind.c_str());
  return ok;
}

bool ShowsAnything(const Image& image) {
  for (const std::uint8_t byte : image.Rgb) {
    if (byte != 0) return true;
  }
  return false;
}

bool MeasureCpu(VirtualDisplay& display, const char* name, std::vector<std::string> args,
                const std::vector<std::string>& keys, double target_percent, int seconds) {
  ScratchDirectory dir;
  BackgroundProgram program(args, dir.File(""), dir.File("output"));
  unsigned long window = 0;
  if (!WaitUntil([&] { return (window = display.FindWindow("KAMREL")) != 0; },
                 std::chrono::seconds(20))) {
    std::printf("%s: the window did not open\n", name);
    return false;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (const std::string& key : keys) {
    display.Xdotool({"key", key});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  const double before = CpuSeconds(program.Pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = CpuSeconds(program.Pid()) - before;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double percent = 100.0 * used / wall;
  const bool ok = percent < target_percent;
  std::printf("%-34s %6.3f %% of one core over %.1f s (target under %.1f %%): %s\n", name, percent,
              wall, target_percent, ok ? "ok" : "MISSED");
  return ok;
}

// From the start of the program to the first page in its window, as the X
// server shows it.
bool MeasureFirstFrame(VirtualDisplay& display, const char* name,
                       const std::vector<std::string>& args, double target_ms) {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    ScratchDirectory dir;
    const auto start = Clock::now();
    BackgroundProgram program(args, dir.File(""), dir.File("output"));
    unsigned long window = 0;
    bool shown = false;
    while (!shown && Clock::now() - start < std::chrono::seconds(10)) {
      if (window == 0) window = display.FindWindow("KAMREL");
      int width = 0, height = 0;
      // A patch in the middle: reading it costs the server next to nothing.
      shown = window != 0 && display.WindowSize(window, width, height) &&
              ShowsAnything(display.Capture(window, width / 2 - 32, height / 2 - 32, 64, 64));
      if (!shown) std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (!shown) {
      std::printf("%s: no page within 10 s\n", name);
      return false;
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    display.RequestClose(window);
    program.WaitForExit(10'000);
    WaitUntil([&] { return display.FindWindow("KAMREL") == 0; });
  }
  const bool ok = best < target_ms;
  std::printf("%-34s %6.1f ms, best of 5 (target under %.0f ms): %s\n", name, best, target_ms,
              ok ? "ok" : "MISSED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  VirtualDisplay display;
  if (!display.Running()) {
    std::printf("Xvfb cannot start here\n");
    return 0;
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  if (argc > 2) g_game = argv[2];
  const std::string driver = KAMREL_WINDOW_DRIVER;
  bool ok = MeasureCpu(display, "waiting for a key", {driver, "idle"}, {}, 0.5, seconds);
  ok = MeasureCpu(display, "page changes every 23 ms", {driver, "animate"}, {}, 2.0, seconds) && ok;
  ok = MeasureCpu(display, "the game, played at level 0", {g_game, "--window"},
                  {"space", "Return", "w", "p"}, 2.0, seconds) &&
       ok;
  ok = CompareWithTerminal(display, seconds) && ok;
  ok =
      MeasureFirstFrame(display, "start to first page (driver)", {driver, "show", "glyphs"}, 100) &&
      ok;
  ok =
      MeasureFirstFrame(display, "start to first page (the game)", {g_game, "--window"}, 100) && ok;
  return ok ? 0 : 1;
}
