// CPU time of the window platform under Xvfb over 10 s: while the program
// waits for a key, while it changes the page every 23 ms as the fastest
// level does, and while the game itself is played at level 0; and the time
// from start to the first page in the window. Prints each figure and
// whether it is within the target.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
  const std::string driver = KAMREL_WINDOW_DRIVER;
  bool ok = MeasureCpu(display, "waiting for a key", {driver, "idle"}, {}, 0.5, seconds);
  ok = MeasureCpu(display, "page changes every 23 ms", {driver, "animate"}, {}, 2.0, seconds) && ok;
  ok = MeasureCpu(display, "the game, played at level 0", {KAMREL_GAME_BINARY, "--window"},
                  {"space", "Return", "w", "p"}, 2.0, seconds) &&
       ok;
  ok =
      MeasureFirstFrame(display, "start to first page (driver)", {driver, "show", "glyphs"}, 100) &&
      ok;
  ok = MeasureFirstFrame(display, "start to first page (the game)",
                         {KAMREL_GAME_BINARY, "--window"}, 100) &&
       ok;
  return ok ? 0 : 1;
}
