// CPU time and wake-ups of the terminal platform in tmux: the driver while
// it waits for a key and while it changes the page every 23 ms, as the
// fastest level does; the game itself at the level prompt, paused with
// F10, and playing at level 9. Prints the share of one core, the wake-ups
// per second, and whether each is within its target.
// Usage: terminal_cpu_bench [SECONDS]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/tmux/tmux_session.h"

namespace {

using kamrel::platform::testing::ScratchDirectory;
using kamrel::platform::testing::TmuxSession;
using kamrel::platform::testing::WaitUntil;

// CPU time of a process's main thread, in seconds: from the scheduler's
// nanosecond count where the kernel keeps one, else from the clock ticks
// of user plus system time.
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

// How often the main thread has gone to sleep: each is one wake-up.
long Sleeps(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

struct Target {
  double Percent;           // share of one core, at most
  double WakeUpsPerSecond;  // at most; negative for no target
};

bool Report(const char* name, int pid, int seconds, Target target) {
  const double cpu_before = CpuSeconds(pid);
  const long sleeps_before = Sleeps(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = CpuSeconds(pid) - cpu_before;
  const long sleeps = Sleeps(pid) - sleeps_before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double percent = 100.0 * used / wall;
  const double wakeups = static_cast<double>(sleeps) / wall;
  const bool ok = percent <= target.Percent &&
                  (target.WakeUpsPerSecond < 0 || wakeups <= target.WakeUpsPerSecond);
  std::printf("%-30s %6.3f %% of one core (target %.2f %%), %6.1f wake-ups/s", name, percent,
              target.Percent, wakeups);
  if (target.WakeUpsPerSecond >= 0) std::printf(" (target %.1f)", target.WakeUpsPerSecond);
  std::printf(" over %.1f s: %s\n", wall, ok ? "ok" : "MISSED");
  return ok;
}

bool Driver(const char* name, const char* mode, int seconds, Target target) {
  TmuxSession tmux(80, 25,
                   std::string("exec env TERM=xterm-256color COLORTERM=truecolor ") +
                       KAMREL_TERMINAL_DRIVER + " " + mode);
  if (!WaitUntil([&] { return tmux.Format("#{alternate_on}") == "1"; })) {
    std::printf("%s: the driver did not start\n", name);
    return false;
  }
  return Report(name, std::stoi(tmux.Format("#{pane_pid}")), seconds, target);
}

// The game in a directory of its own, from its level prompt on.
class Game {
 public:
  Game()
      : tmux_(80, 25,
              "cd " + dir_.File("") + " && exec env TERM=xterm-256color COLORTERM=truecolor " +
                  KAMREL_GAME_BINARY) {}
  bool Shows(std::string_view text) const {
    return WaitUntil([&] { return tmux_.Capture().find(text) != std::string::npos; });
  }
  int Pid() const { return std::stoi(tmux_.Format("#{pane_pid}")); }
  const TmuxSession& Tmux() const { return tmux_; }

 private:
  ScratchDirectory dir_;
  TmuxSession tmux_;
};

bool GameAt(const char* name, int seconds, Target target,
            const std::function<void(const TmuxSession&)>& steps) {
  Game game;
  if (!game.Shows("Ihre Spielstärke [0..9]:")) {
    std::printf("%s: the game did not reach its level prompt\n", name);
    return false;
  }
  steps(game.Tmux());
  return Report(name, game.Pid(), seconds, target);
}

}  // namespace

int main(int argc, char** argv) {
  if (!TmuxSession::Available()) {
    std::printf("tmux is not installed\n");
    return 0;
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  bool ok = Driver("driver waiting for a key", "idle", seconds, {0.5, -1});
  ok = Driver("driver, page every 23 ms", "animate", seconds, {2.0, -1}) && ok;
  ok = GameAt("game at the level prompt", seconds, {0.05, 1.0}, [](const TmuxSession&) {}) && ok;
  ok = GameAt("game paused with F10", seconds, {0.05, 1.0},
              [](const TmuxSession& tmux) {
                tmux.SendKeys({"Enter"});
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                tmux.SendKeys({"F10"});
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
              }) &&
       ok;
  // The best of three peer games measured in one run used 0.15 % of a core.
  ok = GameAt("game at level 9", seconds, {0.15, -1},
              [](const TmuxSession& tmux) {
                tmux.SendKeys({"9", "Enter"});
              }) &&
       ok;
  return ok ? 0 : 1;
}
