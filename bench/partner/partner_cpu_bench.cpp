// CPU of the game in tmux at level 9 with the computer partner on both
// hands, beside the same game replayed from its recording (every key of
// the partner's reaching the program as a person's would, in the same
// waits, without the partner), and beside a game steered by a person's
// keys (typed through tmux at a brisk pace, both hands in turn): the share
// of one core taken by all the process's threads over the same stretch of
// the game, the median of three runs each. The target: the partner's game
// costs at most half as much again as the same game without it.
// Usage: partner_cpu_bench [SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/process_cpu.h"
#include "tests/tmux/tmux_session.h"

namespace {

using kamrel::bench::CpuSeconds;

using kamrel::platform::testing::ScratchDirectory;
using kamrel::platform::testing::TmuxSession;

struct Stretch {
  double Percent = -1;    // of one core; negative: the game did not start
  double FromStartS = 0;  // when the stretch began, after the program's start
};

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The CPU of the program in `pane` from now for `seconds`.
double Measure(const TmuxSession& pane, int seconds,
               const std::function<void(std::chrono::steady_clock::time_point)>& meanwhile) {
  const int pid = std::stoi(pane.Format("#{pane_pid}"));
  const double before = CpuSeconds(pid);
  const auto start = std::chrono::steady_clock::now();
  meanwhile(start + std::chrono::seconds(seconds));
  std::this_thread::sleep_until(start + std::chrono::seconds(seconds));
  return 100.0 * (CpuSeconds(pid) - before) / Since(start);
}

// The game started with `options`, past its title, at level 9 for
// `seconds`, while `meanwhile` runs; then ended with Ctrl-C.
Stretch AtLevel9(const ScratchDirectory& dir, const std::string& options, int seconds,
                 const std::function<void(const TmuxSession&,
                                          std::chrono::steady_clock::time_point)>& meanwhile) {
  const auto start = std::chrono::steady_clock::now();
  const TmuxSession tmux(80, 25,
                         "cd " + dir.File("") +
                             " && exec env TERM=xterm-256color COLORTERM=truecolor " +
                             KAMREL_GAME_BINARY + options);
  Stretch stretch;
  if (!tmux.WaitFor("Weiter mit Tastendruck.", std::chrono::seconds(10))) return stretch;
  tmux.SendKeys({"Space"});
  if (!tmux.WaitFor("Spielstärke [0..9]", std::chrono::seconds(10))) return stretch;
  tmux.SendKeys({"9", "Enter"});
  // Past the start: the thread that opens the sound device has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stretch.FromStartS = Since(start);
  stretch.Percent = Measure(tmux, seconds, [&](auto until) { meanwhile(tmux, until); });
  // A little more, so that a replay's stretch lies within the recording.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  tmux.SendKeys({"C-c"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return stretch;
}

// The recording in `dir` replayed, over the stretch it was measured for.
double Replayed(const ScratchDirectory& dir, const Stretch& recorded, int seconds) {
  const auto start = std::chrono::steady_clock::now();
  const TmuxSession tmux(80, 25,
                         "cd " + dir.File("") +
                             " && exec env TERM=xterm-256color COLORTERM=truecolor " +
                             KAMREL_GAME_BINARY + " --replay spiel.kamrec");
  std::this_thread::sleep_until(start + std::chrono::duration<double>(recorded.FromStartS));
  if (!tmux.Shows("S-Grad:")) return -1;
  return Measure(tmux, seconds, [](auto) {});
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!TmuxSession::Available()) {
    std::printf("tmux is not installed\n");
    return 0;
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  std::vector<double> partner, replay, person;
  for (int run = 0; run < 3; ++run) {
    const ScratchDirectory dir;
    const Stretch recorded = AtLevel9(dir, " --partner both --record spiel.kamrec", seconds,
                                      [](const TmuxSession&, auto) {});
    partner.push_back(recorded.Percent);
    replay.push_back(recorded.Percent < 0 ? -1 : Replayed(dir, recorded, seconds));
    // A person's keys: one every 100 to 150 ms, left and right hand in turn.
    const ScratchDirectory other;
    person.push_back(AtLevel9(other, "", seconds, [](const TmuxSession& tmux, auto until) {
                       const char* keys[] = {"w", "i", "e", "o", "r", "p", "f", "j"};
                       for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
                         tmux.SendKeys({keys[i % 8]});
                         std::this_thread::sleep_for(std::chrono::milliseconds(100 + i * 37 % 50));
                       }
                     }).Percent);
  }
  for (const std::vector<double>* runs : {&partner, &replay, &person}) {
    if (*std::min_element(runs->begin(), runs->end()) < 0) {
      std::printf("the game did not start (%s)\n", runs == &partner  ? "partner"
                                                   : runs == &replay ? "replay"
                                                                     : "person");
      return 1;
    }
  }
  const double with_partner = Median(partner), without = Median(replay);
  const bool ok = with_partner <= 1.5 * without;
  std::printf("level 9, partner on both hands:          %.3f %% of one core\n", with_partner);
  std::printf("the same game replayed, without it:      %.3f %% of one core\n", without);
  std::printf("level 9, a person's keys (another game): %.3f %% of one core\n", Median(person));
  std::printf("ratio %.2f (target at most 1.5): %s\n", with_partner / without,
              ok ? "ok" : "MISSED");
  return ok ? 0 : 1;
}
