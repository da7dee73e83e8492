/*
 * Writes strings with embedded codes to the screen of a test machine and reads the cells back as
 * characters and attributes. Plus and minus signs start codes that change how a character, a word
 * or the rest of the text looks, and slashes start codes that move the position. The tests fix
 * which characters a code swallows, how far it reaches and what zero or oversized coordinates do.
 */
#include "toolkit/markup.h"

#include <gtest/gtest.h>

#include "base/cp437.h"
#include "tests/support/guarded_page.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::toolkit {
namespace {

using namespace kamrel::literals;
using testing::AttributeAt;
using testing::ScreenRow;

constexpr std::uint8_t kLow = 0x03;  // the default colour set
constexpr std::uint8_t kHigh = 0x0A;

struct MarkupTest : ::testing::Test {
  testing::TestMachine m;
  Markup& markup = m.Toolkit().markup;

  std::string Row(int row, int from, int count) {
    return ScreenRow(m.machine, row).substr(from - 1, count);
  }
  // One letter per cell from column `from`: h high, l low, . anything else.
  std::string Intensity(int row, int from, int count) {
    std::string out;
    for (int col = from; col < from + count; ++col) {
      const std::uint8_t attr = AttributeAt(m.machine, col, row);
      out += attr == kHigh ? 'h' : attr == kLow ? 'l' : '.';
    }
    return out;
  }
};

TEST_F(MarkupTest, DoubledSignsAndSlashesAreLiteral) {
  markup.WriteMarkup(1, 1, "a++b--c//d");
  EXPECT_EQ(Row(1, 1, 8), "a+b-c/d ");
}

TEST_F(MarkupTest, APlainCodeReachesOneCharacterAndSwallowsItsEnd) {
  // The blank after each code ends it and is not shown. Each +h reaches one character, so the dot
  // between the digits falls back to low.
  markup.WriteMarkup(1, 1, "+gl +h 1.+h 2");
  EXPECT_EQ(Row(1, 1, 4), "1.2 ");
  EXPECT_EQ(Intensity(1, 1, 3), "hlh");
}

TEST_F(MarkupTest, AWordCodeLastsToTheEndOfTheWord) {
  // Of the three plus signs the first two make one literal plus and the third starts the next
  // code. The plus and the colon end their words, so both are low.
  markup.WriteMarkup(1, 1, "+wh Ctrl+++wh Break: x");
  EXPECT_EQ(Row(1, 1, 13), "Ctrl+Break: x");
  EXPECT_EQ(Intensity(1, 1, 13), "hhhhlhhhhhlll");
}

TEST_F(MarkupTest, BaseCodesHoldForTheRestOfTheText) {
  // Codes may follow each other directly; only the blank behind the last one is swallowed.
  markup.WriteMarkup(1, 1, "-gh+gr ab-gr+gl cd");
  EXPECT_EQ(Row(1, 1, 4), "abcd");
  EXPECT_EQ(AttributeAt(m.machine, 1, 1), 0x70);
  EXPECT_EQ(AttributeAt(m.machine, 2, 1), 0x70);
  EXPECT_EQ(AttributeAt(m.machine, 3, 1), kLow);
}

TEST_F(MarkupTest, ACodeThatRunsIntoTheEndEndsTheOutput) {
  markup.WriteMarkup(1, 1, "ab+wh");
  EXPECT_EQ(Row(1, 1, 3), "ab ");
  // The cursor stands right behind the b, so the unfinished code took up no cell.
  EXPECT_EQ(m.Screen().text.CursorX(), 3);
}

TEST_F(MarkupTest, CentringCountsOnlyTheVisibleCharacters) {
  markup.WriteMarkup(0, 5, "+gl Version");
  // Column 0 centres: 7 visible characters in 80 columns leave 73, half of which is 36, so the
  // text starts at 37. The code's four characters must not count.
  EXPECT_EQ(Row(5, 37, 7), "Version");
  EXPECT_EQ(Markup::MarkupCodeLength("+gl Version"), 4);
}

TEST_F(MarkupTest, PositionCodesMoveToAColumnAndRow) {
  // A column alone also moves down a row, here from 2 to 3, while 7,6 sets both. The closing slash
  // belongs to the code.
  markup.WriteMarkup(3, 2, "x/5/y/7,6/z");
  EXPECT_EQ(Row(2, 3, 1), "x");
  EXPECT_EQ(Row(3, 5, 1), "y");
  EXPECT_EQ(Row(6, 7, 1), "z");
}

TEST_F(MarkupTest, ASlashWithoutANumberMovesToTheStartColumnAndSwallows) {
  // The c takes the place of the code's end and disappears, so only the d is written, a row lower
  // at column 4.
  markup.WriteMarkup(4, 1, "ab/cd");
  EXPECT_EQ(Row(1, 4, 3), "ab ");
  EXPECT_EQ(Row(2, 4, 2), "d ");
}

TEST_F(MarkupTest, PositionCodesPastTheBottomStayOnTheWindowsLastRow) {
  testing::GuardedPage page(m.Screen().info);
  // Row 255 and the row steps of both codes are all held at the last row, index 24.
  markup.WriteMarkup(1, 255, "a/5/b/7/c");
  ASSERT_TRUE(page.GuardsIntact());
  const std::vector<std::uint8_t> cells = page.Page();
  // A cell takes two bytes with the character first, hence the factor 2.
  EXPECT_EQ(cells[(24 * 80 + 0) * 2], 'a');
  EXPECT_EQ(cells[(24 * 80 + 4) * 2], 'b');
  EXPECT_EQ(cells[(24 * 80 + 6) * 2], 'c');
}

TEST_F(MarkupTest, AtTheCursorWhenNoRowIsGiven) {
  // With column and row both 0 the cursor's position is used; column 0 with a real row centres
  // instead.
  m.Screen().text.SetCursorPos(10, 4);
  markup.WriteMarkup(0, 0, "+h !");
  EXPECT_EQ(Row(4, 10, 1), "!");
  EXPECT_EQ(AttributeAt(m.machine, 10, 4), kHigh);
}

}  // namespace
}  // namespace kamrel::toolkit
