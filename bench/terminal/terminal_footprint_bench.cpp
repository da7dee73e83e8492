// How light the game is on a terminal, beside a bare C program that does
// the same wake-ups and writes (bare_terminal): start to first byte,
// --version's time and page faults, resident memory at the first screen
// and after a level-9 game, and the wake-ups of all the game's threads at
// the level prompt, paused, at level 9, in the sweep as a game ends and
// while it waits for the key after it, with SDL's dummy sound driver
// standing in for a device. Prints one table, then what each mapping of
// the game and of the bare program holds resident at the first screen;
// exits 1 when a goal is missed.
// Usage: terminal_footprint_bench [SECONDS [GAME]], GAME another build of
// the game to measure, an older one say.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/process_cpu.h"
#include "tests/tmux/pty_process.h"
#include "tests/tmux/tmux_session.h"

namespace {

using kamrel::bench::CpuSeconds;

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

// Resident kB by mapping: each file by its name, the program's own file
// as "(the program)", and [heap], [stack], [anon].
using Mappings = std::map<std::string, long>;

Mappings ResidentByMapping(int pid) {
  std::error_code error;
  const std::string self =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
  Mappings resident;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string name;
  for (std::string line; std::getline(smaps, line);) {
    if (line.rfind("Rss:", 0) == 0) {
      resident[name] += std::stol(line.substr(4));
      continue;
    }
    // A mapping's first line: address range, mode, offset, device, inode, name.
    if (line.find(':') == std::string::npos || line.find('-') >= line.find(' ')) continue;
    std::string field;
    std::istringstream fields(line);
    for (int i = 0; i < 5; ++i) fields >> field;
    name.clear();
    fields >> name;
    if (name.empty()) name = "[anon]";
    if (name == self) name = "(the program)";
    if (name.front() == '/') name = std::filesystem::path(name).filename().string();
  }
  return resident;
}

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
  double PageFaults;     // of the child from fork on: the bench's copy's too
  double OwnPageFaults;  // of the program alone, started by posix_spawn
};

// A run to its end with its output thrown away, median of the runs: each
// started by fork, as the bench always did, and by posix_spawn, whose child
// shares the bench's memory until it runs the program, so that its page
// faults are the program's own.
Exec Run(const std::vector<std::string>& argv) {
  std::vector<double> times, faults, own;
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  for (std::string& arg : copy) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
    pid_t spawned = -1;
    if (posix_spawn(&spawned, args[0], &quiet, nullptr, args.data(), environ) == 0) {
      wait4(spawned, &status, 0, &usage);
      own.push_back(static_cast<double>(usage.ru_minflt + usage.ru_majflt));
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
  return {Median(times), Median(faults), Median(own)};
}

struct Memory {
  double FirstScreen;
  double Later;        // once the sound device has been looked for
  Mappings ByMapping;  // at the first screen, of the run with the median
};

// Resident memory as the first frame ends, and a second and a half later.
Memory ResidentAtTheFirstScreen(const std::vector<std::string>& argv,
                                const std::vector<std::string>& environment) {
  std::vector<double> first, later;
  std::vector<std::pair<double, Mappings>> by_mapping;
  for (int run = 0; run < 5; ++run) {
    PtyProcess program(argv, environment);
    if (!program.ReadUntil(
            [](const std::string& out) { return out.find("\x1b[?2026l") != std::string::npos; })) {
      continue;
    }
    first.push_back(ResidentMb(program.Pid()));
    by_mapping.emplace_back(first.back(), ResidentByMapping(program.Pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    later.push_back(ResidentMb(program.Pid()));
    program.Signal(SIGTERM);
    program.Wait();
  }
  Memory memory{Median(first), Median(later), {}};
  for (const auto& [total, mappings] : by_mapping) {
    if (total == memory.FirstScreen) memory.ByMapping = mappings;
  }
  return memory;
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
  double Sweep = -1;     // wake-ups a second in the 1.5 s after the game ends
  double SweepCpu = -1;  // ms of CPU meanwhile
  double Resident = -1;  // MB, once it waits for the key after the game
  double Waiting = -1;   // wake-ups a second meanwhile
};

// A level-9 game played for a few seconds and ended with Esc; the 1.5 s
// that follow measured (the sweep, 0.75 s, 0.1 s more, then the tune's
// start), and the tune cut short with F7; then the wait for the key that
// follows the tune.
AfterAGame PlayLevel9(const std::string& environment, int seconds) {
  AfterAGame after;
  GameInTmux game(environment);
  if (!game.Ok()) return after;
  game.Press({"9", "Enter"});
  after.Level9 = WakeUpsPerSecond(game.Pid(), seconds);
  const long sleeps = Sleeps(game.Pid());
  const double cpu = CpuSeconds(game.Pid());
  const auto start = Clock::now();
  game.Press({"Escape"});  // and 0.2 s
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  after.Sweep = static_cast<double>(Sleeps(game.Pid()) - sleeps) / wall;
  after.SweepCpu = (CpuSeconds(game.Pid()) - cpu) * 1000;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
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

// Each mapping's resident kB in each program, largest first in the first.
void PrintMappings(const Mappings& game, const Mappings& bare) {
  std::vector<std::pair<long, std::string>> order;
  for (const auto& [name, kb] : game) order.emplace_back(-kb, name);
  for (const auto& [name, kb] : bare) {
    if (!game.contains(name)) order.emplace_back(1, name);
  }
  std::sort(order.begin(), order.end());
  std::printf("\n%-52s %10s %10s\n", "resident at the first screen, by mapping (kB)", "kamrel",
              "bare C");
  long game_total = 0, bare_total = 0;
  for (const auto& [key, name] : order) {
    const auto kb = [&](const Mappings& in) {
      const auto at = in.find(name);
      return at == in.end() ? 0 : at->second;
    };
    if (kb(game) == 0 && kb(bare) == 0) continue;
    std::printf("  %-50s %10ld %10ld\n", name.c_str(), kb(game), kb(bare));
    game_total += kb(game);
    bare_total += kb(bare);
  }
  std::printf("  %-50s %10ld %10ld\n", "all", game_total, bare_total);
}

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
  rows.push_back(
      {"--version, page faults (from fork)", version.PageFaults, bare_version.PageFaults, 100, ""});
  rows.push_back({"  the program's own (posix_spawn)",
                  version.OwnPageFaults,
                  bare_version.OwnPageFaults,
                  {},
                  ""});
  const Memory found = ResidentAtTheFirstScreen({g_game}, kTerminal);
  const Memory bare = ResidentAtTheFirstScreen({kBare, "screen"}, kTerminal);
  const Memory dummy = ResidentAtTheFirstScreen({g_game}, kDummySound);
  rows.push_back({"resident at the first screen", found.FirstScreen, bare.FirstScreen, 3, "MB"});
  rows.push_back({"  1.5 s later, no sound device found", found.Later, bare.Later, 4.5, "MB"});
  rows.push_back({"  1.5 s later, a (dummy) sound device found", dummy.Later, {}, {}, "MB"});

  if (!TmuxSession::Available()) {
    std::printf("tmux is not installed: no wake-ups measured\n");
    const bool met = Print(rows);
    PrintMappings(found.ByMapping, bare.ByMapping);
    return met ? 0 : 1;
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
  rows.push_back(
      {"wake-ups in the 1.5 s after a game, (dummy) device", with_device.Sweep, {}, {}, "/s"});
  rows.push_back({"wake-ups in the 1.5 s after a game, no device", alone.Sweep, {}, {}, "/s"});
  rows.push_back({"  CPU time meanwhile, no device", alone.SweepCpu, {}, {}, "ms"});
  rows.push_back({"wake-ups waiting for the key after a game, (dummy)", with_device.Waiting,
                  bare_waiting, 0, "/s"});
  rows.push_back({"wake-ups waiting for the key after a game, no device", alone.Waiting,
                  bare_waiting, 0, "/s"});
  const bool met = Print(rows);
  PrintMappings(found.ByMapping, bare.ByMapping);
  return met ? 0 : 1;
}
