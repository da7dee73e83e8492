#include "platform/devices/square_wave.h"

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

// A device asking for buffers of 256 samples, one a period.
class SpeakerStreamTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kPeriodNs = 256 * 1'000'000'000LL / 48'000;
  // The buffers asked for from `from_ns` on until the stream may sleep, at
  // most `limit`; how many were asked for.
  int FillUntilSleep(std::int64_t from_ns, int limit = 1'000) {
    int buffers = 0;
    while (!stream.MaySleep(changes) && buffers < limit) {
      stream.Fill(buffer, from_ns + buffers * kPeriodNs, changes);
      ++buffers;
    }
    return buffers;
  }
  ToneQueue changes;
  SpeakerStream stream{48'000, 100, kPeriodNs};
  std::vector<std::int16_t> buffer = std::vector<std::int16_t>(256);
};

TEST_F(SpeakerStreamTest, SleepsOnceItHasPlayedTheTailOfSilence) {
  const int tail_buffers = static_cast<int>(SpeakerStream::kTailNs / kPeriodNs);
  changes.Push({0, 440});
  changes.Push({100 * kMs, 0});
  // The tone, one period late, then the tail.
  const int buffers = FillUntilSleep(0);
  EXPECT_GE(buffers, (100 * kMs + SpeakerStream::kTailNs) / kPeriodNs);
  EXPECT_LE(buffers, tail_buffers + (100 * kMs) / kPeriodNs + 3);
  changes.Push({10'000 * kMs, 440});
  EXPECT_FALSE(stream.MaySleep(changes)) << "a change waits";
}

TEST_F(SpeakerStreamTest, TonesLongAskedForStillGetTheirTailOfSilence) {
  // Asked for a second before the device came: played late and whole,
  // and the tail after them is played too, not skipped with the delay.
  changes.Push({0, 440});
  changes.Push({100 * kMs, 0});
  const std::int64_t device_came = 1'000 * kMs;
  int sounding = 0;
  int buffers = 0;
  while (!stream.MaySleep(changes)) {
    stream.Fill(buffer, device_came + buffers * kPeriodNs, changes);
    sounding += static_cast<int>(Sounding(buffer).first >= 0);
    ++buffers;
  }
  EXPECT_NEAR(sounding, 100 * kMs / kPeriodNs, 1);
  EXPECT_GE((buffers - sounding) * kPeriodNs, SpeakerStream::kTailNs);
}

TEST_F(SpeakerStreamTest, AToneThatWakesItStartsOnePeriodLateWithItsFirstSample) {
  FillUntilSleep(0);
  // Asleep for a minute; the tone's change wakes the device at once.
  const std::int64_t woken = 60'000 * kMs;
  changes.Push({woken, 1000});
  stream.Fill(buffer, woken, changes);
  EXPECT_EQ(Sounding(buffer).first, -1) << "this buffer stands for the period before";
  stream.Fill(buffer, woken + kPeriodNs, changes);
  EXPECT_EQ(Sounding(buffer).first, 0);
  EXPECT_EQ(buffer[0], 100);  // a fresh wave, from its first half
  EXPECT_EQ(buffer[23], 100);
  EXPECT_EQ(buffer[24], -100);
}

}  // namespace
}  // namespace kamrel::platform
