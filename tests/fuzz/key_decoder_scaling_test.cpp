// The key decoder's time must grow in step with its input, whatever the
// input holds and however the terminal splits it: a paste of a few hundred
// kilobytes must not freeze the game. Measured in the thread's own CPU
// time, so that other work on the machine does not count.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "platform/backends/terminal/key_decoder.h"

namespace kamrel::platform {
namespace {

struct Pattern {
  const char* name;
  std::string start;
  std::string repeated;
};

// Seconds of CPU to decode `bytes` fed one byte at a time within the timeout.
double DecodeSeconds(const std::string& bytes) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    timespec t0{}, t1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    KeyDecoder decoder(50);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      decoder.Feed(std::string_view(bytes).substr(i, 1), 0);
      while (decoder.Next(0)) {
      }
    }
    while (decoder.Next(1'000'000'000)) {
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    best = std::min(best, (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9);
  }
  return best;
}

std::string Build(const Pattern& p, std::size_t size) {
  std::string bytes = p.start;
  while (bytes.size() < size) bytes += p.repeated;
  return bytes;
}

TEST(KeyDecoderScaling, TimeGrowsInStepWithTheInputWhateverItHolds) {
  const Pattern patterns[] = {
      {"KeypadSequenceThatNeverEnds", "\x1bO", "1"},
      {"CsiParametersThatNeverEnd", "\x1b[", "1;"},
      {"EscapesOnly", "", "\x1b"},
      {"Utf8LeadBytes", "", "\xC3"},
      {"MouseReports", "", "\x1b[<0;10;5M"},
      {"PlainText", "", "abc"},
  };
  constexpr std::size_t kSmall = 2048;
  constexpr std::size_t kFactor = 8;
  for (const Pattern& p : patterns) {
    const double small = DecodeSeconds(Build(p, kSmall));
    const double large = DecodeSeconds(Build(p, kSmall * kFactor));
    // In step: about 8 times as long; growing with the square: 64 times.
    EXPECT_LT(large, std::max(small, 1e-4) * kFactor * 3) << p.name;
  }
}

}  // namespace
}  // namespace kamrel::platform
