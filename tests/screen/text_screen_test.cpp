#include "screen/text_screen.h"

#include <gtest/gtest.h>

#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::screen {
namespace {

using testing::TestMachine;

TEST(AttrMode, ChoosesByColourOrMonochromeAndColourSetIndex) {
  struct Case {
    const char* mode;
    std::uint8_t colour0, colour1, mono0, mono1;
  };
  const Case cases[] = {
      {"L", 0x03, 0x70, 0x07, 0x70},
      {"H", 0x0A, 0xF4, 0x0F, 0xF0},
      {"R", 0x70, 0x03, 0x70, 0x07},
      {"RB", 0xF4, 0x03, 0xF0, 0x87},
      {"rb", 0xF4, 0x03, 0xF0, 0x87},
      {"HL", 0x03, 0x70, 0x0F, 0xF0},  // monochrome knows no way back from high
  };
  TestMachine colour;
  TestMachine mono(testing::Monochrome());
  for (const Case& c : cases) {
    for (std::uint8_t index : {0, 1}) {
      TextScreen& on_colour = colour.Screen().text;
      TextScreen& on_mono = mono.Screen().text;
      on_colour.SetColourSetIndex(index);
      on_mono.SetColourSetIndex(index);
      on_colour.AttrMode(c.mode);
      on_mono.AttrMode(c.mode);
      EXPECT_EQ(on_colour.CurAttr(), index ? c.colour1 : c.colour0) << c.mode << index;
      EXPECT_EQ(on_mono.CurAttr(), index ? c.mono1 : c.mono0) << c.mode << index;
    }
  }
}

TEST(AttrMode, EmptyKeepsAndUnderlineKeepsIntensity) {
  TestMachine mono(testing::Monochrome());
  TextScreen& text = mono.Screen().text;
  text.SetCurAttr(0x5A);
  text.AttrMode("");
  EXPECT_EQ(text.CurAttr(), 0x5A);
  for (const char* mode : {"HU", "UH"}) {
    text.AttrMode(mode);
    EXPECT_EQ(text.CurAttr(), 0x09) << mode;
  }
}

TEST(TextScreen, OpenLineOnTheLastRowScrollsTheWindowUp) {
  TestMachine m;
  TextScreen& text = m.Screen().text;
  text.SetWindow(11, 5, 20, 7);
  for (std::uint8_t row = 1; row <= 3; ++row) {
    text.SetCursorPos(1, row);
    m.machine.VideoMemory()[((row + 3) * 80 + 10) * 2] = static_cast<std::uint8_t>('0' + row);
  }
  text.OpenLine(3);
  EXPECT_EQ(testing::CharAt(m.machine, 11, 5), '2');
  EXPECT_EQ(testing::CharAt(m.machine, 11, 6), '3');
  EXPECT_EQ(testing::CharAt(m.machine, 11, 7), ' ');
  EXPECT_EQ(text.CursorX(), 1);
  EXPECT_EQ(text.CursorY(), 3);
}

TEST(TextScreen, InsertAndDeleteLinesMoveOnlyTheWindow) {
  TestMachine m;
  TextScreen& text = m.Screen().text;
  for (int row = 1; row <= 5; ++row) m.machine.VideoMemory()[((row - 1) * 80 + 1) * 2] = '0' + row;
  text.SetWindow(2, 1, 2, 5);
  text.InsertLines(2, 1);
  std::string column;
  for (int row = 1; row <= 5; ++row)
    column += static_cast<char>(testing::CharAt(m.machine, 2, row));
  EXPECT_EQ(column, "  123");
  text.DeleteLines(1, 2);
  column.clear();
  for (int row = 1; row <= 5; ++row)
    column += static_cast<char>(testing::CharAt(m.machine, 2, row));
  EXPECT_EQ(column, " 123 ");
  EXPECT_EQ(testing::CharAt(m.machine, 1, 1), ' ');
}

TEST(TextScreen, HidingTwiceAndShowingOnceBringsBackTheFirstShape) {
  TestMachine m;
  TextScreen& text = m.Screen().text;
  text.SetCursorShape(3, 9);
  text.HideCursor();
  text.HideCursor();
  text.ShowCursor();
  std::uint8_t start = 0, end = 0;
  text.GetCursorShape(start, end);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 9);
}

TEST(TextScreen, PoppingAStateRestoresWindowAttributeBlankIndexAndCursor) {
  TestMachine m;
  TextScreen& text = m.Screen().text;
  text.SetWindow(5, 5, 30, 10);
  text.SetCurAttr(0x1E);
  text.SetCursorPos(4, 3);
  text.PushScreenState();
  text.SetWindow(1, 1, 80, 25);
  text.SetColors(4, 15);
  text.SetBlankChar('_');
  text.SetColourSetIndex(1);
  text.SetCursorPos(70, 20);
  text.PopScreenState();
  const ScreenInfo& info = m.Screen().info;
  EXPECT_EQ(info.WinLeft, 4);
  EXPECT_EQ(info.WinBottom, 9);
  EXPECT_EQ(info.CurAttr, 0x1E);
  EXPECT_EQ(info.BlankChar, ' ');
  EXPECT_EQ(text.BlankLine[254], ' ');
  EXPECT_EQ(info.ColourSetIndex, 0);
  EXPECT_EQ(text.CursorX(), 4);
  EXPECT_EQ(text.CursorY(), 3);
}

TEST(TextScreen, AStateIsNotSavedWhenTheHeapIsExhausted) {
  platform::ProcessContext tiny_heap;
  tiny_heap.HeapSize = 20;
  TestMachine m({}, tiny_heap);
  TextScreen& text = m.Screen().text;
  text.SetWindow(5, 5, 30, 10);
  text.PushScreenState();
  text.SetWindow(1, 1, 80, 25);
  text.PopScreenState();
  EXPECT_EQ(m.Screen().info.WinWidth, 80);
}

TEST(TextScreen, ClearToEolFillsFromTheCursorToTheWindowEdge) {
  TestMachine m;
  TextScreen& text = m.Screen().text;
  text.SetWindow(1, 1, 10, 1);
  text.SetBlankChar('.');
  text.SetCursorPos(4, 1);
  text.ClearToEol();
  EXPECT_EQ(testing::ScreenRow(m.machine, 1).substr(0, 12), "   .......  ");
}

}  // namespace
}  // namespace kamrel::screen
