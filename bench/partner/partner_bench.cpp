// The computer partner in self-play on the headless machine, on the
// virtual clock: for levels 0, 5 and 9, 200 seeds each, the median and the
// 10th percentile of the virtual minutes a game lasts (each stopped at 30),
// and the rows removed per 100 pieces; with the partner on both hands, and
// with a stand-in for a person on the left hand (dropping each piece at
// once where it enters) beside the partner on the right, and, to show the
// partner's share, the stand-in on both hands. Then the time of
// a decision (a look that planned), median, p99 and maximum, against the
// 23 ms tick of level 9. Games run in parallel threads, each its own
// machine.
//
// Usage: partner_bench [--seeds N] [--minutes M] [--threads T] [--level L] [--stand-in 0|1|2]
//        partner_bench --tune [--seeds N] [--minutes M] [--threads T]
// --tune searches the weights from the built-in ones, coordinate by
// coordinate, by the mean time survived at level 9 (or --level) with the
// partner on both hands, and prints each improvement.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/partner/self_play.h"

namespace {

using kamrel::bench::PlaySelf;
using kamrel::bench::SelfPlay;
using kamrel::bench::SelfPlayResult;
using kamrel::game::partner::PartnerStats;
using kamrel::game::partner::Weights;

// The CPU time of the thread that asks: what a decision costs, however
// the machine shares its cores meanwhile.
std::int64_t ThreadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

struct Settings {
  int Seeds = 200;
  double Minutes = 30;
  int Threads = 4;
  bool Tune = false;
  int Level = -1;          // -1: levels 0, 5 and 9
  int StandIn = -1;        // hands of the stand-in in the rows shown; -1: all three kinds of row
  bool Verbose = false;    // each game's seed and minutes, and the well it ended with
  std::uint32_t Seed = 0;  // one game of this seed alone
};

// Plays `games` on `threads` threads; each result in its place.
std::vector<SelfPlayResult> PlayAll(const std::vector<SelfPlay>& games, int threads) {
  std::vector<SelfPlayResult> results(games.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < games.size(); i = next++) results[i] = PlaySelf(games[i]);
    });
  }
  for (std::thread& worker : workers) worker.join();
  return results;
}

double At(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

struct Row {
  double Mean = 0;
  double Median = 0;
  double Tenth = 0;
  double RowsPer100 = 0;
  int AtLimit = 0;
};

Row Summarise(const std::vector<SelfPlayResult>& results) {
  std::vector<double> minutes;
  long pieces = 0, rows = 0;
  Row row;
  for (const SelfPlayResult& r : results) {
    minutes.push_back(static_cast<double>(r.SurvivedMs) / 60'000.0);
    pieces += r.Pieces;
    rows += r.Rows;
    row.AtLimit += r.Limited ? 1 : 0;
  }
  for (const double m : minutes) row.Mean += m / static_cast<double>(minutes.size());
  row.Median = At(minutes, 0.5);
  row.Tenth = At(minutes, 0.1);
  row.RowsPer100 = pieces > 0 ? 100.0 * static_cast<double>(rows) / static_cast<double>(pieces) : 0;
  return row;
}

std::vector<SelfPlay> Games(const Settings& settings, int level, int stand_ins,
                            const Weights& weights, std::vector<PartnerStats>* stats) {
  std::vector<SelfPlay> games;
  for (int seed = 1; seed <= settings.Seeds; ++seed) {
    SelfPlay game;
    game.Seed =
        settings.Seed != 0 ? settings.Seed : static_cast<std::uint32_t>(seed * 7919 + level);
    game.Level = level;
    game.StandIns = stand_ins;
    game.LimitMs = static_cast<std::int64_t>(settings.Minutes * 60'000);
    game.Weighting = weights;
    if (stats != nullptr) {
      game.Stats = &(*stats)[games.size()];
      game.Stats->ClockNs = ThreadCpuNs;
    }
    games.push_back(game);
  }
  return games;
}

constexpr const char* kRows[] = {"partner on both", "stand-in left, partner right",
                                 "stand-in on both"};

void Table(const Settings& settings) {
  std::printf(
      "| hands | level | median (min) | 10th percentile (min) | rows per 100 pieces | at %g min "
      "|\n",
      settings.Minutes);
  std::printf("|---|---|---|---|---|---|\n");
  std::vector<std::int64_t> decisions;
  for (const int stand_ins : {0, 1, 2}) {
    if (settings.StandIn >= 0 && stand_ins != settings.StandIn) continue;
    for (const int level : {0, 5, 9}) {
      if (settings.Level >= 0 && level != settings.Level) continue;
      std::vector<PartnerStats> stats(static_cast<std::size_t>(settings.Seeds));
      const std::vector<SelfPlay> games = Games(settings, level, stand_ins, Weights{}, &stats);
      const std::vector<SelfPlayResult> results = PlayAll(games, settings.Threads);
      if (settings.Verbose) {
        for (std::size_t i = 0; i < games.size(); ++i) {
          std::printf("seed %u: %.2f min, %d pieces, %d rows\n", games[i].Seed,
                      static_cast<double>(results[i].SurvivedMs) / 60'000.0, results[i].Pieces,
                      results[i].Rows);
          for (int r = 1; r <= kamrel::game::kWellRows; ++r) {
            for (int c = 0; c < kamrel::game::kWellCells; ++c) {
              std::putchar(results[i].LastWell.Cell(r, c) ? '#' : '.');
            }
            std::putchar('\n');
          }
        }
      }
      const Row row = Summarise(results);
      for (const PartnerStats& s : stats) {
        decisions.insert(decisions.end(), s.DecisionNs.begin(), s.DecisionNs.end());
      }
      std::printf("| %s | %d | %.2f | %.2f | %.1f | %d of %d |\n", kRows[stand_ins], level,
                  row.Median, row.Tenth, row.RowsPer100, row.AtLimit, settings.Seeds);
      std::fflush(stdout);
    }
  }
  std::sort(decisions.begin(), decisions.end());
  const auto us = [&](double share) {
    if (decisions.empty()) return 0.0;
    const auto i = static_cast<std::size_t>(share * static_cast<double>(decisions.size() - 1));
    return static_cast<double>(decisions[i]) / 1000.0;
  };
  std::printf(
      "\ndecisions: %zu; median %.1f us, p99 %.1f us, max %.1f us (the tick at level 9: 23 ms)\n",
      decisions.size(), us(0.5), us(0.99), us(1.0));
}

// The weights as a list, to change one at a time.
std::vector<int*> Fields(Weights& w) {
  return {&w.LandingHeight, &w.ErodedCells, &w.RowTransitions, &w.ColumnTransitions,
          &w.Holes,         &w.HoleDepth,   &w.RowsWithHoles,  &w.Wells,
          &w.SpawnHeight,   &w.Shadow,      &w.OtherSide};
}

void Print(const Weights& w, double mean, double tenth) {
  std::printf("mean %.2f, 10th %.2f:", mean, tenth);
  Weights copy = w;
  for (int* field : Fields(copy)) std::printf(" %d", *field);
  std::printf("\n");
  std::fflush(stdout);
}

// Judged by the mean of the minutes survived (each at most the limit),
// steadier over few seeds than the median; the 10th percentile breaks ties.
std::pair<double, double> Judge(const Settings& settings, const Weights& w, int stand_ins) {
  const Row row = Summarise(
      PlayAll(Games(settings, settings.Level >= 0 ? settings.Level : 9, stand_ins, w, nullptr),
              settings.Threads));
  return {row.Mean, row.Tenth};
}

void Tune(const Settings& settings) {
  Weights best;
  std::pair<double, double> best_score = Judge(settings, best, 0);
  Print(best, best_score.first, best_score.second);
  for (int round = 0; round < 3; ++round) {
    bool improved = false;
    const std::size_t count = Fields(best).size();
    for (std::size_t f = 0; f < count; ++f) {
      for (const double factor : {1.5, 0.67}) {
        Weights trial = best;
        int& field = *Fields(trial)[f];
        const int changed = static_cast<int>(field * factor);
        if (changed == field) continue;
        field = changed;
        const std::pair<double, double> score = Judge(settings, trial, 0);
        if (score > best_score) {
          best = trial;
          best_score = score;
          improved = true;
          Print(best, score.first, score.second);
          break;
        }
      }
    }
    if (!improved) break;
  }
  std::printf("best:\n");
  Print(best, best_score.first, best_score.second);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&] { return i + 1 < argc ? std::atof(argv[++i]) : 0.0; };
    if (arg == "--seeds") {
      settings.Seeds = static_cast<int>(value());
    } else if (arg == "--minutes") {
      settings.Minutes = value();
    } else if (arg == "--threads") {
      settings.Threads = std::max(1, static_cast<int>(value()));
    } else if (arg == "--level") {
      settings.Level = static_cast<int>(value());
    } else if (arg == "--stand-in") {
      settings.StandIn = static_cast<int>(value());
    } else if (arg == "--seed") {
      settings.Seed = static_cast<std::uint32_t>(value());
      settings.Seeds = 1;
    } else if (arg == "--verbose") {
      settings.Verbose = true;
    } else if (arg == "--tune") {
      settings.Tune = true;
    } else {
      std::fprintf(stderr,
                   "usage: partner_bench [--tune] [--seeds N] [--minutes M] [--threads T]\n");
      return 2;
    }
  }
  if (settings.Tune) {
    Tune(settings);
  } else {
    Table(settings);
  }
  return 0;
}
