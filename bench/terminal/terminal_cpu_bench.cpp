// CPU time of the terminal platform over 10 s in tmux: while the program
// waits for a key, while it changes the page every 23 ms, as the fastest
// level does, and while the game's title animates its logo. Prints the
// share of one core and whether it is within the target.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/tmux/tmux_session.h"

namespace {

using kamrel::platform::testing::ScratchDirectory;
using kamrel::platform::testing::TmuxSession;
using kamrel::platform::testing::WaitUntil;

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

// `program`: the command line after the terminal's environment.
bool Measure(const char* name, const std::string& program, double target_percent, int seconds) {
  TmuxSession tmux(80, 25, "exec env TERM=xterm-256color COLORTERM=truecolor " + program);
  if (!WaitUntil([&] { return tmux.Format("#{alternate_on}") == "1"; })) {
    std::printf("%s: the driver did not start\n", name);
    return false;
  }
  const int pid = std::stoi(tmux.Format("#{pane_pid}"));
  const double before = CpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = CpuSeconds(pid) - before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double percent = 100.0 * used / wall;
  const bool ok = percent < target_percent;
  std::printf("%-28s %6.3f %% of one core over %.1f s (target under %.1f %%): %s\n", name, percent,
              wall, target_percent, ok ? "ok" : "MISSED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (!TmuxSession::Available()) {
    std::printf("tmux is not installed\n");
    return 0;
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string driver = KAMREL_TERMINAL_DRIVER;
  bool ok = Measure("waiting for a key", driver + " idle", 0.5, seconds);
  ok = Measure("page changes every 23 ms", driver + " animate", 2.0, seconds) && ok;
  // In a directory of its own: the game reads and writes its files where it runs.
  const ScratchDirectory dir;
  ok =
      Measure("title screen animating",
              "sh -c 'cd " + dir.File("") + " && exec " + KAMREL_GAME_BINARY + "'", 2.0, seconds) &&
      ok;
  return ok ? 0 : 1;
}
