#include "screen/display.h"

#include <gtest/gtest.h>

#include "tests/support/test_machine.h"

namespace kamrel::screen {
namespace {

using testing::TestMachine;

platform::HeadlessBackend::Options With(platform::Adapter card, std::uint8_t mode) {
  platform::HeadlessBackend::Options options;
  options.Display = {card, mode, 80, 25};
  return options;
}

TEST(DisplayDetection, FindsTheAdapterTheModeAndTheCell) {
  struct Case {
    platform::Adapter card;
    std::uint8_t mode;
    DisplayAdapter adapter;
    std::uint8_t cell_bottom;
    bool colour;
    std::uint8_t recorded_mode;
  };
  const Case cases[] = {
      {platform::Adapter::Vga, 3, DisplayAdapter::Vga, 15, true, 3},
      {platform::Adapter::Ega, 3, DisplayAdapter::Ega, 13, true, 3},
      {platform::Adapter::Cga, 3, DisplayAdapter::Cga, 7, true, 3},
      {platform::Adapter::Mda, 7, DisplayAdapter::Mda, 3, false, 7},
      {platform::Adapter::Hgc, 7, DisplayAdapter::Hgc, 13, false, 7},
      {platform::Adapter::Vga, 2, DisplayAdapter::Vga, 15, false, 3},
  };
  for (const Case& c : cases) {
    TestMachine m(With(c.card, c.mode));
    const DisplayState& state = m.Screen().display_state;
    EXPECT_EQ(state.Adapter, c.adapter) << int(c.card);
    EXPECT_EQ(state.CellBottom, c.cell_bottom) << int(c.card);
    EXPECT_EQ(state.ColourMode, c.colour) << int(c.card);
    EXPECT_EQ(state.VideoMode, c.recorded_mode) << int(c.card);
    EXPECT_EQ(m.Screen().info.ScreenBytes, 4000);
  }
}

TEST(DisplayDetection, BlinkSwitchCountsOnlyOnMcgaAndEga) {
  platform::ProcessContext hard;
  hard.Environment = {"BLINKSWITCH=hard", "CHECKSNOW=True"};
  TestMachine mcga(With(platform::Adapter::Mcga, 3), hard);
  EXPECT_TRUE(mcga.Screen().display_state.BlinkHard);
  EXPECT_EQ(mcga.Screen().display_state.Adapter, DisplayAdapter::Ega);
  EXPECT_TRUE(mcga.Screen().display_state.SnowWanted);
  TestMachine vga(With(platform::Adapter::Vga, 3), hard);
  EXPECT_FALSE(vga.Screen().display_state.BlinkHard);
  EXPECT_FALSE(vga.machine.CheckSnow);  // snow is a CGA's affair
}

TEST(DisplayDetection, StartingInAnotherModeSetsItAgainAtExit) {
  TestMachine m(With(platform::Adapter::Vga, 2));
  m.Screen();
  m.machine.VideoMemory()[0] = 'x';
  EXPECT_EQ(m.Run([&] { m.machine.Halt(0); }), 0);
  EXPECT_EQ(m.machine.VideoMode(), 2);
  EXPECT_EQ(m.machine.VideoMemory()[0], ' ');  // setting the mode clears the page
}

TEST(DisplayDetection, StartUpBlanksTheScreenAndTheExitRestoresTheCursor) {
  TestMachine m;
  m.machine.VideoMemory()[0] = 'x';
  m.machine.SetCursorShape(5, 6);
  m.Screen().text.SetCursorShape(0x20, 0);
  EXPECT_EQ(m.machine.VideoMemory()[0], ' ');
  m.Run([&] { m.machine.Halt(0); });
  std::uint8_t start = 0, end = 0;
  m.machine.GetCursorShape(start, end);
  EXPECT_EQ(start, 5);
  EXPECT_EQ(end, 6);
  EXPECT_EQ(m.machine.VideoMode(), 3);
}

TEST(DisplayDetection, BlinkIsSwitchedThroughThePlatform) {
  TestMachine m;
  m.Screen().display.BlinkOff();
  EXPECT_FALSE(m.machine.Blink());
  m.Screen().display.BlinkOn();
  EXPECT_TRUE(m.machine.Blink());
}

}  // namespace
}  // namespace kamrel::screen
