// How light the game is on a terminal, beside a bare C program that does
// the same wake-ups and writes (bare_terminal): start to first byte,
// --version's time and page faults, resident memory at the first screen
// and after a level-9 game, and the wake-ups of all the game's threads at
// the level prompt, paused, at level 9 and while it waits for the key
// after a game, with SDL's dummy sound driver standing in for a device.
// Prints one table; exits 1 when a goal is missed.
// Usage: terminal_footprint_bench [SECONDS [GAME]], GAME another build of
// the game to measure, an older one say.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/tmux/pty_process.h"
#include "tests/tmux/tmux_session.h"

namespace {

using kamrel::platform::testing::PtyProcess;
using kamrel::platform::testing::ScratchDirectory;
using kamrel::platform::testing::TmuxSession;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

std::string g_game = KAMREL_GAME_BINARY;  // set once, from the command line
const std::string kBare = KAMREL_BARE_TERMINAL;
const std::vector<std::string> kTerminal = {"TERM=xterm-256color", "COLORTERM=truecolor"};
const std::vector<std::string> kDummySound = {"TERM=xterm-256color", "COLORTERM=truecolor",
                                              "SDL_AUDIODRIVER=dummy"};
constexpr int kRuns = 21;

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A field of /proc/PID/status, in its own unit (kB for memory).
long StatusField(int pid, const std::string& task, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + task + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

double ResidentMb(int pid) { return static_cast<double>(StatusField(pid, "", "VmRSS")) / 1024; }

// How often all the process's threads have gone to sleep: each is one wake-up.
long Sleeps(int pid) {
  long total = 0;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    total +=
        StatusField(pid, "/task/" + task.path().filename().string(), "voluntary_ctxt_switches");
  }
  return total;
}

double WakeUpsPerSecond(int pid, int seconds) {
  const long before = Sleeps(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(Sleeps(pid) - before) / wall;
}

// From exec to the first byte on the terminal, median of the runs.
double FirstByteMs(const std::vector<std::string>& argv) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    PtyProcess program(argv, kTerminal);
    if (program.ReadUntil([](const std::string& out) { return !out.empty(); })) {
      times.push_back(Ms(Clock::now() - program.StartTime()).count());
    }
    program.Signal(SIGTERM);
    program.Wait();
  }
  return Median(times);
}

struct Exec {
  double Ms;
  double PageFaults;
};

// A run to its end with its output thrown away, median of the runs.
Exec Run(const std::vector<std::string>& argv) {
  std::vector<double> times, faults;
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (std::string& arg : copy) args.push_back(arg.data());
  args.push_back(nullptr);
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
      execv(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    times.push_back(Ms(Clock::now() - start).count());
    faults.push_back(static_cast<double>(usage.ru_minflt + usage.ru_majflt));
  }
  return {Median(times), Median(faults)};
}

struct Memory {
  double FirstScreen;
  double Later;  // once the sound device has been looked for
};

// Resident memory as the first frame ends, and a second and a half later.
Memory ResidentAtTheFirstScreen(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment) {
  std::vector<double> first, later;
  for (int run = 0; run < 3; ++run) {
    PtyProcess program(argv, environment);
    if (!program.ReadUntil(
            [](const std::string& out) { return out.find("\x1b[?2026l") != std::string::npos; })) {
      continue;
    }
    first.push_back(ResidentMb(program.Pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    later.push_back(ResidentMb(program.Pid()));
    program.Signal(SIGTERM);
    program.Wait();
  }
  return {Median(first), Median(later)};
}

// The game in tmux, in a directory of its own, past its title to the level prompt.
class GameInTmux {
 public:
  explicit GameInTmux(const std::string& environment)
      : tmux_(80, 25,
              "cd " + dir_.File("") + " && exec env TERM=xterm-256color COLORTERM=truecolor " +
                  environment + " " + g_game) {
    ok_ = tmux_.WaitFor("Weiter mit Tastendruck.", std::chrono::seconds(10));
    if (ok_) tmux_.SendKeys({"Space"});
    ok_ = ok_ && tmux_.WaitFor("Spielstärke [0..9]", std::chrono::seconds(10));
    if (ok_) pid_ = std::stoi(tmux_.Format("#{pane_pid}"));
    // The sound device found and its tail played.
    Settle();
  }
  bool Ok() const { return ok_; }
  int Pid() const { return pid_; }
  void Press(const std::vector<std::string>& keys) const {
    tmux_.SendKeys(keys);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }

 private:
  ScratchDirectory dir_;
  TmuxSession tmux_;
  bool ok_ = false;
  int pid_ = -1;
};

struct AfterAGame {
  double Level9 = -1;    // wake-ups a second while it plays
  double Resident = -1;  // MB, once it waits for the key after the game
  double Waiting = -1;   // wake-ups a second meanwhile
};

// A level-9 game played for a few seconds, ended with Esc and its tune
// cut short with F7; then the wait for the key that follows the tune.
AfterAGame PlayLevel9(const std::string& environment, int seconds) {
  AfterAGame after;
  GameInTmux game(environment);
  if (!game.Ok()) return after;
  game.Press({"9", "Enter"});
  after.Level9 = WakeUpsPerSecond(game.Pid(), seconds);
  game.Press({"Escape"});
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the end sound
  game.Press({"F7"});
  GameInTmux::Settle();
  after.Resident = ResidentMb(game.Pid());
  after.Waiting = WakeUpsPerSecond(game.Pid(), seconds);
  return after;
}

struct Row {
  std::string What;
  double Game;
  std::optional<double> Bare;
  std::optional<double> Goal;  // at most
  const char* Unit;
};

bool Print(const std::vector<Row>& rows) {
  bool ok = true;
  std::printf("%-52s %10s %10s %10s\n", "", "kamrel", "bare C", "goal");
  for (const Row& row : rows) {
    std::printf("%-52s %10.1f", row.What.c_str(), row.Game);
    if (row.Bare) {
      std::printf(" %10.1f", *row.Bare);
    } else {
      std::printf(" %10s", "");
    }
    if (row.Goal) {
      const bool met = row.Game >= 0 && row.Game <= *row.Goal;
      ok = ok && met;
      std::printf("   <= %g %s: %s", *row.Goal, row.Unit, met ? "ok" : "MISSED");
    } else {
      std::printf("      %s", row.Unit);
    }
    std::printf("\n");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (argc > 2) g_game = std::filesystem::absolute(argv[2]).string();
  // The game writes its files where it runs; an ended run saves them.
  const ScratchDirectory dir;
  std::filesystem::current_path(dir.File(""));

  std::vector<Row> rows;
  rows.push_back(
      {"start to first byte", FirstByteMs({g_game}), FirstByteMs({kBare, "screen"}), 3.5, "ms"});
  const Exec version = Run({g_game, "--version"}), bare_version = Run({kBare, "--version"});
  rows.push_back({"--version", version.Ms, bare_version.Ms, {}, "ms"});
  rows.push_back({"--version, page faults", version.PageFaults, bare_version.PageFaults, {}, ""});
  const Memory found = ResidentAtTheFirstScreen({g_game}, kTerminal);
  const Memory bare = ResidentAtTheFirstScreen({kBare, "screen"}, kTerminal);
  const Memory dummy = ResidentAtTheFirstScreen({g_game}, kDummySound);
  rows.push_back({"resident at the first screen", found.FirstScreen, bare.FirstScreen, 4.5, "MB"});
  rows.push_back({"  1.5 s later, no sound device found", found.Later, bare.Later, 4.5, "MB"});
  rows.push_back({"  1.5 s later, a (dummy) sound device found", dummy.Later, {}, {}, "MB"});

  if (!TmuxSession::Available()) {
    std::printf("tmux is not installed: no wake-ups measured\n");
    return Print(rows) ? 0 : 1;
  }
  const AfterAGame alone = PlayLevel9("", seconds);
  const AfterAGame with_device = PlayLevel9("SDL_AUDIODRIVER=dummy", seconds);
  rows.push_back({"resident after a level-9 game, no sound device", alone.Resident, {}, 4.5, "MB"});
  rows.push_back(
      {"resident after a level-9 game, (dummy) device", with_device.Resident, {}, {}, "MB"});

  double prompt = -1, paused = -1;
  {
    GameInTmux game("SDL_AUDIODRIVER=dummy");
    if (game.Ok()) {
      prompt = WakeUpsPerSecond(game.Pid(), seconds);
      game.Press({"Enter"});
      game.Press({"F10"});
      GameInTmux::Settle();
      paused = WakeUpsPerSecond(game.Pid(), seconds);
    }
  }
  double bare_waiting = -1, bare_level9 = -1;
  {
    const TmuxSession waiting(80, 25, "exec " + kBare + " screen");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bare_waiting = WakeUpsPerSecond(std::stoi(waiting.Format("#{pane_pid}")), seconds);
    const TmuxSession loop(80, 25, "exec " + kBare + " loop 23");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bare_level9 = WakeUpsPerSecond(std::stoi(loop.Format("#{pane_pid}")), seconds);
  }
  rows.push_back({"wake-ups at the level prompt, (dummy) device", prompt, bare_waiting, 0, "/s"});
  rows.push_back({"wake-ups paused, (dummy) device", paused, bare_waiting, 0, "/s"});
  rows.push_back(
      {"wake-ups at level 9, (dummy) device", with_device.Level9, bare_level9, {}, "/s"});
  rows.push_back({"wake-ups at level 9, no sound device", alone.Level9, bare_level9, {}, "/s"});
  rows.push_back({"wake-ups waiting for the key after a game, (dummy)", with_device.Waiting,
                  bare_waiting, 0, "/s"});
  rows.push_back({"wake-ups waiting for the key after a game, no device", alone.Waiting,
                  bare_waiting, 0, "/s"});
  return Print(rows) ? 0 : 1;
}
