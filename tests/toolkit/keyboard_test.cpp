/*
 * Checks how keys reach a caller from two sources: the queue that PutBackKey fills, and the BIOS
 * buffer, which the headless backend feeds on a schedule. Scheduled keys exist only once the
 * machine's clock has passed their time, so the tests run Delay or block in WaitKey before they
 * look. A code alone does not identify a key, so many checks compare it together with the extended
 * flag. The date and time formatting tests at the end need no machine.
 */
#include "toolkit/keyboard.h"

#include <gtest/gtest.h>

#include "base/cp437.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::toolkit {
namespace {

using namespace kamrel::literals;

struct KeyboardTest : ::testing::Test {
  explicit KeyboardTest(platform::HeadlessBackend::Options options = {}) : m(options) {}
  testing::TestMachine m;
  // A reference into m, so m has to be declared first: members are initialised in the order of
  // their declaration.
  Keyboard& keyboard = m.Toolkit().keyboard;

  // The key GetKey delivers, with its flag; {-1, -1} for none.
  std::pair<int, int> Get() {
    std::uint8_t key = 0;
    // GetKey must run before ExtendedKey is asked, because the flag belongs to the key delivered
    // last.
    if (!keyboard.GetKey(key)) return {-1, -1};
    return {key, keyboard.ExtendedKey()};
  }
};

TEST_F(KeyboardTest, QueueTakes256PairsAndGivesThemBackInOrderWithTheirFlags) {
  const auto key_of = [](int i) { return static_cast<std::uint8_t>('A' + i % 26); };
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(keyboard.PutBackKey(key_of(i), i % 2 == 0)) << i;
  // The 257th pair is refused, and the loop below shows that the refusal disturbed none of the 256
  // stored ones.
  EXPECT_FALSE(keyboard.PutBackKey('x', false));
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(Get(), std::make_pair(int{key_of(i)}, i % 2 == 0 ? 1 : 0)) << i;
  }
  EXPECT_TRUE(keyboard.KeyQueueEmpty());
  EXPECT_EQ(Get(), std::make_pair(-1, -1));
}

TEST_F(KeyboardTest, APairFromTheQueueComesBeforeTheBiosAndKeepsItsOwnFlag) {
  m.backend.Extended(0, keys::scan::kF1);
  m.machine.Delay(1);
  // F1 already waits in the BIOS buffer when 'a' is queued, so getting 'a' first shows precedence
  // and not order of arrival.
  keyboard.PutBackKey('a', false);
  EXPECT_EQ(Get(), std::make_pair(int{'a'}, 0));
  EXPECT_EQ(Get(), std::make_pair(0x3B, 1));
}

TEST_F(KeyboardTest, TheNullPairIsRefused) {
  EXPECT_FALSE(keyboard.PutBackKey(0, false));
  // Code 0 with the flag is a real pair: a mouse press reads as exactly that.
  EXPECT_TRUE(keyboard.PutBackKey(0, true));
}

TEST_F(KeyboardTest, CtrlUpAndDownAreMappedOnlyWhenReadFromTheBios) {
  m.backend.Extended(0, keys::scan::kUp, keys::kShiftCtrl);
  m.backend.Extended(0, keys::scan::kDown, keys::kShiftCtrl);
  m.backend.Extended(0, keys::scan::kUp, 0);
  m.machine.Delay(1);
  EXPECT_EQ(Get(), std::make_pair(0x85, 1));
  EXPECT_EQ(Get(), std::make_pair(0x86, 1));
  EXPECT_EQ(Get(), std::make_pair(0x48, 1));
  // The same code 0x48 comes back unchanged from the queue, where no shift state is looked at.
  keyboard.PutBackKey(0x48, true);
  EXPECT_EQ(Get(), std::make_pair(0x48, 1));
}

TEST_F(KeyboardTest, AltSTogglesTheSoundAndIsNotDelivered) {
  m.backend.Extended(10, keys::scan::kS);
  m.backend.Char(20, 'k');
  std::uint8_t key = 0;
  // WaitKey has to consume Alt-S at 10 ms and keep waiting until 'k' arrives at 20 ms.
  keyboard.WaitKey(key);
  EXPECT_EQ(key, 'k');
  EXPECT_EQ(m.Screen().switches.SoundEnabled, 0);
  // The same command through the queue switches the sound on again, and with nothing else waiting
  // Get finds no key.
  keyboard.PutBackKey(0x1F, true);
  EXPECT_EQ(Get(), std::make_pair(-1, -1));
  EXPECT_EQ(m.Screen().switches.SoundEnabled, 1);
}

TEST_F(KeyboardTest, AltMWithoutAMouseDriverIsAnOrdinaryKey) {
  keyboard.PutBackKey(0x32, true);
  EXPECT_EQ(Get(), std::make_pair(0x32, 1));
}

TEST_F(KeyboardTest, FlushLeavesNothingAndClearsTheFlag) {
  m.backend.Type(0, "abc");
  m.machine.Delay(50);
  keyboard.PutBackKey(0x44, true);
  // Reading the extended key raises the flag, so the 0 checked at the end must come from
  // FlushKeys.
  Get();
  keyboard.PutBackKey('z', false);
  keyboard.FlushKeys();
  EXPECT_TRUE(keyboard.KeyQueueEmpty());
  EXPECT_FALSE(keyboard.BiosKeyWaiting());
  EXPECT_EQ(keyboard.ExtendedKey(), 0);
}

TEST_F(KeyboardTest, StuffingPutsAKeyInFrontUntilTheBufferIsFull) {
  m.backend.Char(0, 'b');
  m.machine.Delay(1);
  ASSERT_TRUE(keyboard.StuffBiosKey('a', false));
  EXPECT_EQ(keyboard.ReadBiosKey(), 'a');
  EXPECT_EQ(keyboard.ReadBiosKey(), 'b');
  // Both keys have been read, so counting starts from an empty buffer: 15 keys fit and the 16th
  // call ends the loop.
  int stuffed = 0;
  while (keyboard.StuffBiosKey(0x3B, true)) ++stuffed;
  EXPECT_EQ(stuffed, 15);
  EXPECT_EQ(keyboard.ReadBiosKey(), 0x3B);
  EXPECT_EQ(keyboard.ExtendedKey(), 1);
}

TEST_F(KeyboardTest, BreakWhileCheckedEndsTheProgramAtTheNextKeyRead) {
  m.Toolkit().control.BreakOn();
  m.backend.Break(100);
  const int code = m.Run([&] {
    std::uint8_t key = 0;
    keyboard.WaitKey(key);
  });
  EXPECT_EQ(code, 255);
  EXPECT_NE(testing::ScreenRow(m.machine, 13).find("program aborted"), std::string::npos);
}

TEST_F(KeyboardTest, BreakWhileUncheckedIsSwallowed) {
  // BreakOn is not called here, so the same event arrives as an ordinary key and the program goes
  // on.
  m.backend.Break(100);
  std::uint8_t key = 0;
  keyboard.WaitKey(key);
  EXPECT_EQ(key, 3);  // Ctrl-C, as a key
  EXPECT_EQ(m.Toolkit().control.BreakPressed, 0);
}

struct KeyboardWithMouseTest : KeyboardTest {
  KeyboardWithMouseTest() : KeyboardTest(testing::WithMouse()) {}
};

TEST_F(KeyboardWithMouseTest, APendingButtonPressReadsAsExtendedZero) {
  m.Screen().switches.MouseEnabled = 1;
  m.Screen().mouse.InstallMouse();
  m.backend.MouseButton(5, false, true);
  m.machine.Delay(10);
  EXPECT_EQ(Get(), std::make_pair(0, 1));
}

TEST_F(KeyboardWithMouseTest, AltMSwitchesTheMouseWhenThereIsADriver) {
  keyboard.PutBackKey(0x32, true);
  EXPECT_EQ(Get(), std::make_pair(-1, -1));
  EXPECT_EQ(m.Screen().switches.MouseEnabled, 1);
  EXPECT_EQ(m.Screen().mouse.HandlerInstalled, 1);
}

TEST(FormatDate, DayMonthYearRightAlignedInTen) {
  // The second argument picks the layout, the third the fill: 5.1.1993 has eight characters and
  // gets two fill characters in front.
  EXPECT_EQ(FormatDate({1993, 1, 5}, 0, ' '), "  5.1.1993");
  EXPECT_EQ(FormatDate({1993, 1, 5}, 1, ' '), "  1-5-1993");
  EXPECT_EQ(FormatDate({1993, 12, 24}, 0, ' '), "24.12.1993");
  EXPECT_EQ(FormatDate({1993, 3, 5}, 0, '_'), "__5.3.1993");
}

TEST(FormatTime, FieldsInTheirOwnOrderWithoutALeadingColon) {
  const platform::TimeRec t{9, 5, 7, 0};
  EXPECT_EQ(FormatTime(t, ""), "09:05:07");
  EXPECT_EQ(FormatTime(t, "ms"), "05:07");
  // The letters select fields in either case but do not order them, so "SH" still puts hours
  // before seconds; an empty string selects all three.
  EXPECT_EQ(FormatTime(t, "SH"), "09:07");
  EXPECT_EQ(FormatTime(t, "M"), "05");
}

}  // namespace
}  // namespace kamrel::toolkit
