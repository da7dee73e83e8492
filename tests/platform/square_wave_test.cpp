#include "platform/square_wave.h"

#include <gtest/gtest.h>

#include <vector>

namespace kamrel::platform {
namespace {

constexpr std::int64_t kMs = 1'000'000;

// Where the wave is not silent: first and last sample.
std::pair<int, int> Sounding(const std::vector<std::int16_t>& samples) {
  int first = -1, last = -1;
  for (int i = 0; i < static_cast<int>(samples.size()); ++i) {
    if (samples[i] != 0) {
      if (first < 0) first = i;
      last = i;
    }
  }
  return {first, last};
}

TEST(SquareWave, ChangesLandOnTheirMillisecond) {
  ToneQueue changes;
  changes.Push({1 * kMs, 1000});
  changes.Push({3 * kMs, 0});
  SquareWave wave(48'000, 100);
  std::vector<std::int16_t> samples(48 * 4);
  wave.Render(samples, 0, changes);
  EXPECT_EQ(Sounding(samples), (std::pair{48, 143}));
  // 1000 Hz at 48 kHz: 24 samples up, 24 down.
  EXPECT_EQ(samples[48], 100);
  EXPECT_EQ(samples[48 + 23], 100);
  EXPECT_EQ(samples[48 + 24], -100);
  EXPECT_EQ(samples[48 + 48], 100);
}

TEST(SquareWave, ANoteRestartedWithinOneSampleIsPartedBySilence) {
  ToneQueue changes;
  changes.Push({1 * kMs, 1000});
  // Off, a click on and off, and the same note again, all at one moment.
  for (std::uint16_t hz : {0, 33, 0, 1000}) changes.Push({2 * kMs, hz});
  SquareWave wave(48'000, 100);
  std::vector<std::int16_t> samples(48 * 3);
  wave.Render(samples, 0, changes);
  EXPECT_NE(samples[95], 0);
  EXPECT_EQ(samples[96], 0);
  EXPECT_EQ(samples[97], 100);  // the note starts its wave afresh
  EXPECT_EQ(samples[97 + 24], -100);
}

TEST(SquareWave, ChangesAfterTheBufferWaitForTheNext) {
  ToneQueue changes;
  changes.Push({5 * kMs, 440});
  SquareWave wave(48'000, 100);
  std::vector<std::int16_t> samples(48);
  wave.Render(samples, 0, changes);
  EXPECT_EQ(Sounding(samples).first, -1);
  wave.Render(samples, 5 * kMs, changes);
  EXPECT_EQ(Sounding(samples).first, 0);
  EXPECT_EQ(wave.Hz(), 440);
}

TEST(SquareWave, AFullQueueStillEndsOnTheNewestTone) {
  ToneQueue changes;
  for (int i = 0; i < 3000; ++i) changes.Push({0, static_cast<std::uint16_t>(100 + i)});
  changes.Push({0, 0});
  SquareWave wave(48'000, 100);
  std::vector<std::int16_t> samples(16);
  wave.Render(samples, kMs, changes);
  EXPECT_EQ(wave.Hz(), 0);
  EXPECT_EQ(Sounding(samples).first, -1);
}

TEST(SquareWave, InaudiblyHighIsSilent) {
  ToneQueue changes;
  changes.Push({0, 30'000});
  SquareWave wave(48'000, 100);
  std::vector<std::int16_t> samples(64);
  wave.Render(samples, 0, changes);
  EXPECT_EQ(Sounding(samples).first, -1);
}

}  // namespace
}  // namespace kamrel::platform
