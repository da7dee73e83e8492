#include "screen/timer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/backends/headless/headless_backend.h"

namespace kamrel::screen {
namespace {

// The handler the timer finds in place: the system clock, counting its calls.
struct SystemClock final : platform::TimerInterruptHandler {
  void Interrupt() override { ++ticks; }
  std::uint32_t InterruptsUntilWake() const override { return UINT32_MAX; }
  int ticks = 0;
};

struct TimerTest : ::testing::Test {
  TimerTest() { timer.InitTimer(); }
  // Starts the timer anew over `clock`, which it then chains to.
  void UnderTheSystemClock() {
    machine.SetTimerVector(&clock);
    timer.InitTimer();
  }
  SystemClock clock;
  platform::HeadlessBackend backend;
  platform::Platform machine{backend, {}};
  Timer timer{machine};

  // Milliseconds until TickFlag next goes up.
  std::int64_t WaitForTick() {
    const std::int64_t start = backend.NowMs();
    while (!timer.TickFlag) machine.WaitForInterrupt();
    timer.TickFlag = 0;
    return backend.NowMs() - start;
  }
};

TEST_F(TimerTest, GameRateGivesTheDivisorAndChainOfAThousandHertz) {
  timer.StartTimerChannel(0);
  timer.SetTimerFrequency(0, 1000.0);
  EXPECT_EQ(timer.ChannelState(0).Divisor, 1193);
  EXPECT_EQ(timer.ChainDivider, 55);
  EXPECT_EQ(machine.TimerVector(), &timer);
}

TEST_F(TimerTest, FrequenciesOutsideTheTimersRangeAreIgnored) {
  timer.SetTimerFrequency(0, 1000.0);
  for (double hz : {18.2, 1193183.0}) {
    timer.SetTimerFrequency(0, hz);
    EXPECT_EQ(timer.ChannelState(0).Divisor, 1193) << hz;
  }
  timer.SetTimerFrequency(0, timer.MinimumFrequency);
  EXPECT_EQ(timer.ChannelState(0).Divisor, 0);  // counts as 65536
  EXPECT_EQ(timer.ChainDivider, 1);
  timer.SetTimerFrequency(0, std::nan(""));
  EXPECT_EQ(timer.ChannelState(0).Divisor, 0);
}

TEST_F(TimerTest, AtTheTopRateTheChainCountsAFull65536Interrupts) {
  UnderTheSystemClock();
  for (double hz : {Timer::kPitInputHz, Timer::kPitInputHz / 1.000005}) {
    timer.SetTimerFrequency(0, hz);
    EXPECT_EQ(timer.ChannelState(0).Divisor, 1) << hz;
    EXPECT_EQ(timer.ChainDivider, 0) << hz;  // 65536 in 16 bits, as the divisor's
  }
  timer.ProgramTimerChannel(0);
  clock.ticks = 0;
  for (int i = 0; i < 65'535; ++i) timer.TimerTickHandler();
  EXPECT_EQ(clock.ticks, 0);
  timer.TimerTickHandler();
  EXPECT_EQ(clock.ticks, 1);
}

TEST_F(TimerTest, TickFlagRisesEveryTickLengthWhateverTheClearing) {
  timer.StartTimerChannel(0);
  timer.SetTimerFrequency(0, 1000.0);
  timer.SetTickDivider(130);
  timer.ProgramTimerChannel(0);
  EXPECT_EQ(WaitForTick(), 129);  // 130 interrupts of 0.99985 ms
  machine.Delay(50);              // busy elsewhere: the period does not shift
  EXPECT_EQ(WaitForTick(), 80);
  EXPECT_EQ(WaitForTick(), 130);
}

TEST_F(TimerTest, ARaisedFlagLetsAWaitSleepUntilItIsTaken) {
  timer.StartTimerChannel(0);
  timer.SetTimerFrequency(0, 1000.0);
  timer.SetTickDivider(23);
  timer.ProgramTimerChannel(0);
  // The flag goes up once and is left up, as after a game.
  while (!timer.TickFlag) machine.WaitForInterrupt();
  const int waits = backend.Waits();
  backend.Char(backend.NowMs() + 60'000, 'x');
  EXPECT_EQ(machine.ReadKey() & 0xFF, 'x');
  EXPECT_EQ(backend.Waits() - waits, 1) << "a minute of ticks, one wake-up";
  // Taken, it wakes the next wait at the next tick again.
  timer.TickFlag = 0;
  EXPECT_LE(WaitForTick(), 23);
}

TEST_F(TimerTest, SettingTheDividerRestartsTheTick) {
  timer.StartTimerChannel(0);
  timer.SetTimerFrequency(0, 1000.0);
  timer.SetTickDivider(130);
  timer.ProgramTimerChannel(0);
  machine.Delay(100);
  timer.TickFlag = 1;
  timer.SetTickDivider(49);
  EXPECT_EQ(timer.TickFlag, 0);
  EXPECT_NEAR(WaitForTick(), 49, 1);  // the next interrupt is less than 1 ms away
}

TEST_F(TimerTest, TheSystemClockKeepsRunningThroughTheChain) {
  UnderTheSystemClock();
  timer.StartTimerChannel(0);
  timer.SetTimerFrequency(0, 1000.0);
  timer.SetTickDivider(130);
  timer.ProgramTimerChannel(0);
  machine.Delay(10'000);
  EXPECT_NEAR(clock.ticks, 182, 1);  // 18.18 a second
}

TEST_F(TimerTest, ShutdownPutsTheTimerBackAndIsHarmlessTwice) {
  timer.ShutdownTimer();
  EXPECT_EQ(machine.TimerDivisor(0), 0);
  EXPECT_EQ(machine.TimerControl(0), 0x36);  // never started: untouched
  const platform::TimerInterruptHandler* bios = machine.TimerVector();
  timer.StartTimerChannel(0);
  timer.SetTimerFrequency(0, 1000.0);
  timer.SetTickDivider(130);
  timer.ProgramTimerChannel(0);
  timer.ShutdownTimer();
  timer.ShutdownTimer();
  EXPECT_EQ(machine.TimerVector(), bios);
  EXPECT_EQ(machine.TimerDivisor(0), 0);
  EXPECT_EQ(machine.TimerControl(0), 0x36);  // mode 3, standard rate
}

TEST_F(TimerTest, OnlyModesTwoAndThreeAreTaken) {
  timer.SetTimerMode(0, 4);
  EXPECT_EQ(timer.ChannelState(0).ControlWord, 0x34);
  timer.SetTimerMode(2, 3);
  EXPECT_EQ(timer.ChannelState(2).ControlWord, 0xB6);
}

}  // namespace
}  // namespace kamrel::screen
