// CPU time and wake-ups of the terminal platform in tmux: the driver while
// it waits for a key and while it changes the page every 23 ms, as the
// fastest level does; the game itself while its title animates the logo,
// at the level prompt, paused with F10, and playing at level 9. Beside
// them the floor on this machine: a bare loop with the wake-ups and writes
// of level 9, a sleep of 23 ms and a small frame every other one. Prints
// the share of one core taken by all the process's threads, the wake-ups
// per second of its main thread, and whether each is within its target.
// Usage: terminal_cpu_bench [SECONDS]
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/support/process_cpu.h"
#include "tests/tmux/tmux_session.h"

namespace {

using kamrel::bench::CpuSeconds;

using kamrel::platform::testing::ScratchDirectory;
using kamrel::platform::testing::TmuxSession;
using kamrel::platform::testing::WaitUntil;

// How often the program's own thread has gone to sleep: each is one wake-up.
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

struct Sample {
  double Percent;
  double WakeUps;  // per second
  double Wall;
};

Sample Measure(int pid, int seconds) {
  const double cpu_before = CpuSeconds(pid);
  const long sleeps_before = Sleeps(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = CpuSeconds(pid) - cpu_before;
  const long sleeps = Sleeps(pid) - sleeps_before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {100.0 * used / wall, static_cast<double>(sleeps) / wall, wall};
}

// The median of the runs: other work on the machine only ever adds.
bool Report(const char* name, std::vector<Sample> samples, Target target) {
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.Percent < b.Percent; });
  const Sample median = samples[samples.size() / 2];
  const bool ok = median.Percent <= target.Percent &&
                  (target.WakeUpsPerSecond < 0 || median.WakeUps <= target.WakeUpsPerSecond);
  std::printf("%-30s %6.3f %% of one core", name, median.Percent);
  if (target.Percent < 100) std::printf(" (target %.2f %%)", target.Percent);
  std::printf(", %6.1f wake-ups/s", median.WakeUps);
  if (target.WakeUpsPerSecond >= 0) std::printf(" (target %.1f)", target.WakeUpsPerSecond);
  std::printf(" over %.1f s", median.Wall);
  if (samples.size() > 1) std::printf(", median of %zu runs", samples.size());
  std::printf(": %s\n", ok ? "ok" : "MISSED");
  return ok;
}

bool InTmux(const char* name, const std::string& command, int seconds, Target target) {
  TmuxSession tmux(80, 25, "exec env TERM=xterm-256color COLORTERM=truecolor " + command);
  if (!WaitUntil([&] { return tmux.Format("#{alternate_on}") == "1"; })) {
    std::printf("%s: the program did not start\n", name);
    return false;
  }
  return Report(name, {Measure(std::stoi(tmux.Format("#{pane_pid}")), seconds)}, target);
}

// The game in a directory of its own, past its title to the level prompt, `steps`
// typed there, then measured; `runs` games.
bool GameAt(const char* name, int seconds, Target target,
            const std::function<void(const TmuxSession&)>& steps, int runs = 1) {
  std::vector<Sample> samples;
  for (int run = 0; run < runs; ++run) {
    const ScratchDirectory dir;
    const TmuxSession tmux(80, 25,
                           "cd " + dir.File("") +
                               " && exec env TERM=xterm-256color COLORTERM=truecolor " +
                               KAMREL_GAME_BINARY);
    if (!tmux.WaitFor("Weiter mit Tastendruck.", std::chrono::seconds(10))) {
      std::printf("%s: the game did not show its title\n", name);
      return false;
    }
    tmux.SendKeys({"Space"});
    if (!tmux.WaitFor("Spielstärke [0..9]", std::chrono::seconds(10))) {
      std::printf("%s: the game did not reach its level prompt\n", name);
      return false;
    }
    // Past the start: the thread that opens the sound device has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    steps(tmux);
    samples.push_back(Measure(std::stoi(tmux.Format("#{pane_pid}")), seconds));
  }
  return Report(name, samples, target);
}

void Press(const TmuxSession& tmux, const char* key) {
  tmux.SendKeys({key});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

int BareLoop() {
  const int tty = open("/dev/tty", O_WRONLY | O_CLOEXEC);
  const std::string frame = "\r" + std::string(149, 'x');
  for (int wake = 0;; ++wake) {
    poll(nullptr, 0, 23);
    if (wake % 2 == 0 && write(tty, frame.data(), frame.size()) < 0) return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--bare-loop") return BareLoop();
  if (!TmuxSession::Available()) {
    std::printf("tmux is not installed\n");
    return 0;
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string self = std::filesystem::canonical("/proc/self/exe");
  {
    const TmuxSession tmux(80, 25, "exec " + self + " --bare-loop");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Report("floor: a bare loop as level 9",
           {Measure(std::stoi(tmux.Format("#{pane_pid}")), seconds)}, {100, -1});
  }
  const std::string driver = KAMREL_TERMINAL_DRIVER;
  bool ok = InTmux("driver waiting for a key", driver + " idle", seconds, {0.5, -1});
  ok = InTmux("driver, page every 23 ms", driver + " animate", seconds, {2.0, -1}) && ok;
  {
    // In a directory of its own: the game reads and writes its files where it runs.
    const ScratchDirectory dir;
    ok = InTmux("title screen animating",
                "sh -c 'cd " + dir.File("") + " && exec " + KAMREL_GAME_BINARY + "'", seconds,
                {2.0, -1}) &&
         ok;
  }
  ok = GameAt("game at the level prompt", seconds, {0.05, 1.0}, [](const TmuxSession&) {}) && ok;
  ok = GameAt("game paused with F10", seconds, {0.05, 1.0},
              [](const TmuxSession& tmux) {
                Press(tmux, "Enter");
                Press(tmux, "F10");
              }) &&
       ok;
  // The best of three peer games measured in one run used 0.15 % of a core.
  ok = GameAt(
           "game at level 9", seconds, {0.15, -1},
           [](const TmuxSession& tmux) {
             tmux.SendKeys({"9", "Enter"});
           },
           3) &&
       ok;
  return ok ? 0 : 1;
}
