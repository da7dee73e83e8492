#include <gtest/gtest.h>

#include "platform/backends/headless/headless_backend.h"
#include "platform/machine/platform.h"

namespace kamrel::platform {
namespace {

// A timer handler that asks to be woken every `period` interrupts.
class EveryNth final : public TimerInterruptHandler {
 public:
  explicit EveryNth(std::uint32_t period) : period_(period) {}
  void Interrupt() override {
    ++count;
    if (--left_ == 0) {
      left_ = period_;
      ++flags;
    }
  }
  std::uint32_t InterruptsUntilWake() const override { return left_; }
  std::uint64_t count = 0;
  std::uint64_t flags = 0;

 private:
  std::uint32_t period_;
  std::uint32_t left_ = period_;
};

struct HeadlessPlatformTest : ::testing::Test {
  HeadlessBackend backend;
  Platform machine{backend, {}};
};

TEST_F(HeadlessPlatformTest, KeyArrivesAtItsVirtualTime) {
  backend.Char(250, 'x');
  EXPECT_FALSE(machine.KeyWaiting());
  EXPECT_EQ(machine.ReadKey() & 0xFF, 'x');
  EXPECT_EQ(backend.NowMs(), 250);
}

TEST_F(HeadlessPlatformTest, WaitingForAKeyBlocksOnceInsteadOfSpinning) {
  backend.Char(600'000, 'q');  // ten minutes later
  EXPECT_EQ(machine.ReadKey() & 0xFF, 'q');
  EXPECT_EQ(backend.NowMs(), 600'000);
  EXPECT_EQ(backend.Waits(), 1);
}

TEST_F(HeadlessPlatformTest, FastTimerWakesOnlyWhenItsHandlerAsks) {
  EveryNth handler(130);
  machine.SetTimerVector(&handler);
  machine.ProgramTimer(0, 0x34, 1193);  // about 1000 interrupts a second
  backend.Char(60'000, 'q');
  machine.ReadKey();
  // A minute of 1 ms interrupts, but the program woke once per 130 of them.
  EXPECT_NEAR(static_cast<double>(handler.count), 60'009, 2);
  EXPECT_EQ(handler.flags, handler.count / 130);
  EXPECT_LE(backend.Waits(), 60'000 / 130 + 2);
}

TEST_F(HeadlessPlatformTest, WaitingForAKeyAloneSleepsThroughTheTimer) {
  EveryNth handler(130);
  machine.SetTimerVector(&handler);
  machine.ProgramTimer(0, 0x34, 1193);
  backend.Char(60'000, 'q');
  machine.WaitForKey();
  EXPECT_EQ(backend.Waits(), 1);
  // The minute's interrupts all ran, and the key is still there to be read.
  EXPECT_NEAR(static_cast<double>(handler.count), 60'009, 2);
  EXPECT_EQ(handler.flags, handler.count / 130);
  EXPECT_EQ(machine.ReadKey() & 0xFF, 'q');
}

TEST_F(HeadlessPlatformTest, TimerInterruptsFollowTheDivisorExactly) {
  EveryNth handler(1);
  machine.SetTimerVector(&handler);
  machine.ProgramTimer(0, 0x34, 1193);
  machine.Delay(10'000);
  // 1193182 / 1193 = 1000.15 interrupts a second.
  EXPECT_EQ(handler.count, 10'001u);
}

TEST_F(HeadlessPlatformTest, DelayUntilKeyEndsAtTheKeyAndLeavesItWaiting) {
  EXPECT_FALSE(machine.DelayUntilKey(100));
  EXPECT_EQ(backend.NowMs(), 100);
  backend.Char(130, 'x');
  EXPECT_TRUE(machine.DelayUntilKey(100));
  EXPECT_EQ(backend.NowMs(), 130);
  EXPECT_TRUE(machine.DelayUntilKey(100));  // a key already waiting ends it at once
  EXPECT_EQ(backend.NowMs(), 130);
  EXPECT_EQ(machine.ReadKey() & 0xFF, 'x');
}

TEST_F(HeadlessPlatformTest, TypeAheadBufferHoldsFifteenKeysAndDropsTheRest) {
  for (int i = 0; i < 20; ++i) backend.Char(10, static_cast<std::uint8_t>('a' + i));
  machine.Delay(20);
  std::string read;
  while (machine.KeyWaiting()) read += static_cast<char>(machine.ReadKey() & 0xFF);
  EXPECT_EQ(read, "abcdefghijklmno");
}

TEST_F(HeadlessPlatformTest, CtrlBreakRunsTheBreakVectorAndReadsAsCtrlC) {
  struct Counter final : InterruptHandler {
    void Interrupt() override { ++calls; }
    int calls = 0;
  } counter;
  machine.SetBreakVector(&counter);
  backend.Break(5);
  EXPECT_EQ(machine.ReadKey(), 0x2E03);
  EXPECT_EQ(counter.calls, 1);
}

TEST_F(HeadlessPlatformTest, ShiftStateComesWithTheKeyRead) {
  backend.Extended(1, 0x48, 0x04);
  backend.Extended(2, 0x48, 0x00);
  machine.Delay(5);
  machine.ReadKey();
  EXPECT_EQ(machine.ShiftState(), 0x04);
  machine.ReadKey();
  EXPECT_EQ(machine.ShiftState(), 0x00);
}

TEST_F(HeadlessPlatformTest, WaitThatNothingCanEndIsReported) {
  EXPECT_THROW(machine.ReadKey(), HeadlessStall);
}

TEST_F(HeadlessPlatformTest, HaltRunsTheExitChainNewestFirstAndEndsWithTheLowByte) {
  std::string order;
  machine.ExitProc = [&] { order += "first "; };
  ExitProcedure first = std::move(machine.ExitProc);
  machine.ExitProc = [&, first] {
    order += "second ";
    machine.ExitProc = first;
  };
  try {
    machine.Halt(0xFFFF);
    FAIL() << "Halt returned";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.ExitCode, 255);
  }
  EXPECT_EQ(order, "second first ");
  EXPECT_TRUE(backend.Ended());
  EXPECT_EQ(backend.ExitCode(), 255);
}

TEST_F(HeadlessPlatformTest, AnExitProcedureThatEndsAnewSetsTheCode) {
  std::string order;
  machine.ExitProc = [&] { order += "screen "; };
  ExitProcedure screen = std::move(machine.ExitProc);
  machine.ExitProc = [&, screen] {
    order += "toolkit ";
    machine.ExitProc = screen;
    machine.Halt(0);
  };
  try {
    machine.Halt(0xFFFF);
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.ExitCode, 0);
  }
  EXPECT_EQ(order, "toolkit screen ");
}

TEST_F(HeadlessPlatformTest, DateAndTimeRunOnTheVirtualClock) {
  machine.Delay(14 * 3600 * 1000 + 61'230);  // from 21.12.1993 10:00 across midnight
  EXPECT_EQ(machine.GetDate(), (DateRec{1993, 12, 22}));
  EXPECT_EQ(machine.GetTime(), (TimeRec{0, 1, 1, 23}));
}

TEST_F(HeadlessPlatformTest, SpeakerToneChangesAreLoggedWithTheirTimes) {
  machine.Sound(440);
  machine.Delay(70);
  machine.NoSound();
  ASSERT_EQ(backend.Tones().size(), 2u);
  EXPECT_EQ(backend.Tones()[0].Hz, 440);
  EXPECT_EQ(backend.Tones()[1].AtMs, 70);
  EXPECT_EQ(backend.Tones()[1].Hz, 0);
}

}  // namespace
}  // namespace kamrel::platform
