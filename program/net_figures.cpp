/*
 * Turns the figures a lockstep run has measured into one line of text and appends it to a file.
 * WriteFigures builds its line with FiguresLine, which touches no file, so the text can also be
 * printed elsewhere.
 */
#include "program/net_figures.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kamrel::program {

std::string FiguresLine(const platform::net::LockstepBackend::Stats& stats,
                        platform::net::LockstepBackend::Outcome outcome) {
  // A sorted copy: the ranks below need order, and `stats` is const.
  std::vector<std::int64_t> keys = stats.KeyToProgramNs;
  std::sort(keys.begin(), keys.end());
  // Rounds to the nearest tenth: 1,250,000 ns gives 13 tenths, "1.3".
  const auto ms = [](std::int64_t ns) {
    const std::int64_t tenths = (ns + 50'000) / 100'000;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  };
  // The share is cut down to an index: of 10 keys, 0.5 takes index 5 and 0.95 index 9. Without
  // keys it gives "-".
  const auto at = [&](double share) {
    return keys.empty()
               ? std::string("-")
               : ms(keys[std::min(keys.size() - 1, static_cast<std::size_t>(share * keys.size()))]);
  };
  return "delay " + ms(stats.DelayNs) + " stalls " + std::to_string(stats.Stalls) + " longest " +
         ms(stats.LongestStallNs) + " keys " + std::to_string(keys.size()) + " median " + at(0.5) +
         " p95 " + at(0.95) + " outcome " + std::to_string(static_cast<int>(outcome)) +
         " dropped " + std::to_string(stats.Dropped);
}

void WriteFigures(const char* path, const platform::net::LockstepBackend::Stats& stats,
                  platform::net::LockstepBackend::Outcome outcome) {
  const std::string line = FiguresLine(stats, outcome) + "\n";
  // A file that cannot be opened is passed over silently.
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fputs(line.c_str(), file);
    std::fclose(file);
  }
}

}  // namespace kamrel::program
