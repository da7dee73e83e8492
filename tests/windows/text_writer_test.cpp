/*
 * Tests how text and boxes reach the page: wrapping, scrolling, control characters, tabs, centring
 * and clipping. A test sets a window through `text`, writes through `writer`, and reads cells and
 * the hardware cursor back from the machine. Positions given to the text screen count from the
 * window's corner, while those read back count from the screen's. Where output is aimed outside
 * the window or page, a GuardedPage is set up first and its guards are checked before the cells
 * are.
 */
#include "windows/text_writer.h"

#include <gtest/gtest.h>

#include "base/cp437.h"
#include "tests/support/guarded_page.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::windows {
namespace {

using namespace kamrel::literals;
using testing::CharAt;
using testing::ScreenRow;

struct TextWriterTest : ::testing::Test {
  // Has to stay the first member, since both references below are taken from it during
  // construction.
  testing::TestMachine m;
  screen::TextScreen& text = m.Screen().text;
  TextWriter& writer = m.Toolkit().writer;

  // The hardware cursor in 1-based screen coordinates.
  std::pair<int, int> Cursor() {
    std::uint8_t col = 0, row = 0;
    m.machine.GetCursorPos(col, row);
    // The machine counts the cursor from 0; adding 1 brings it in line with SetWindow and CharAt.
    return {col + 1, row + 1};
  }
};

TEST_F(TextWriterTest, AFullRowLeavesTheCursorOutsideAndTheNextCharacterWraps) {
  text.SetWindow(11, 3, 15, 5);
  writer.WriteStr("abcde");
  // The window ends at column 15, so the cursor rests at 16 and the wrap waits for the next
  // character. A text that just fills the last row therefore does not scroll.
  EXPECT_EQ(Cursor(), std::make_pair(16, 3));
  writer.WriteStr("f");
  EXPECT_EQ(CharAt(m.machine, 11, 4), 'f');
  EXPECT_EQ(Cursor(), std::make_pair(12, 4));
}

TEST_F(TextWriterTest, WritingPastTheBottomRowScrollsBeforeStoring) {
  text.SetWindow(1, 1, 3, 2);
  // Three columns by two rows: "abc" and "def" fill the window, then "g" scrolls "abc" out and
  // lands on the freed row. The fourth column lies outside and stays blank.
  writer.WriteStr("abcdefg");
  EXPECT_EQ(ScreenRow(m.machine, 1).substr(0, 4), "def ");
  EXPECT_EQ(ScreenRow(m.machine, 2).substr(0, 4), "g   ");
}

TEST_F(TextWriterTest, LineFeedAndBackspaceMoveWhileControlCharactersAreOn) {
  text.SetWindow(5, 2, 14, 4);
  writer.WriteStr("\b");  // at the top-left corner: nothing
  EXPECT_EQ(Cursor(), std::make_pair(5, 2));
  // The line feed also returns to the first column. Two backspaces move from behind "cd" to the
  // "c" without erasing, and X replaces it.
  writer.WriteStr("ab\ncd\b\bX");
  EXPECT_EQ(ScreenRow(m.machine, 3).substr(4, 3), "Xd ");
  writer.WriteStr("\n\b");  // start of a lower row: last column of the row above
  EXPECT_EQ(Cursor(), std::make_pair(14, 3));
  writer.ControlChars = 0;
  writer.WriteStr("\n\b\r");  // now glyphs: the first fills the row, the others wrap
  EXPECT_EQ(CharAt(m.machine, 14, 3), 10);
  // The string is UTF-8 and substr counts bytes: four blanks and two glyphs of three bytes each
  // make 10.
  EXPECT_EQ(ScreenRow(m.machine, 4).substr(0, 10), "    " + Cp437Glyph(8) + Cp437Glyph(13));
  EXPECT_EQ(Cursor(), std::make_pair(7, 4));
}

TEST_F(TextWriterTest, TabBlanksUpToTheNextStopButNotPastTheEdge) {
  text.SetWindow(11, 1, 30, 1);
  text.SetBlankChar('.');
  // Stops lie at columns 1, 9 and 17 of the window, not of the screen: from column 4 the tab fills
  // 4 to 8 with the window's blank and X lands on 9.
  writer.WriteStr("abc\tX");
  EXPECT_EQ(ScreenRow(m.machine, 1).substr(10, 10), "abc.....X ");
  // The next stop would be 25, but the window is 20 wide, so the cursor ends on its column 20,
  // which is screen column 30.
  text.SetCursorPos(18, 1);
  writer.WriteStr("\t");
  EXPECT_EQ(Cursor(), std::make_pair(30, 1));
  EXPECT_EQ(CharAt(m.machine, 30, 1), ' ');  // the cell at the edge itself is not blanked
}

TEST_F(TextWriterTest, WriteSubWritesAsMuchAsTheTextHas) {
  // The start counts from 1, so 4 gives "lo" and the asked length of 10 is cut to what is there. A
  // start of 6, just behind the end, writes nothing.
  writer.WriteSub("hello", 4, 10);
  writer.WriteSub("hello", 6, 10);
  EXPECT_EQ(ScreenRow(m.machine, 1).substr(0, 3), "lo ");
}

TEST_F(TextWriterTest, BoxLinesAndCornersOutsideTheScreenAreDropped) {
  // The sides and corners fall on columns 0 and 81 and vanish, while the horizontal lines are cut
  // to the 80 columns of the page.
  writer.DrawBox(0, 1, 81, 3, "=|ABCD", false);
  EXPECT_EQ(ScreenRow(m.machine, 1), std::string(80, '='));
  EXPECT_EQ(ScreenRow(m.machine, 3), std::string(80, '='));
  EXPECT_EQ(CharAt(m.machine, 1, 2), ' ');
  // The characters stand for horizontal, vertical, then the corners top left, top right, bottom
  // left and bottom right. With the last argument true, the top line between its corners is left
  // out.
  writer.DrawBox(3, 5, 6, 8, "=|ABCD", true);
  EXPECT_EQ(ScreenRow(m.machine, 5).substr(2, 4), "A  B");
  EXPECT_EQ(ScreenRow(m.machine, 6).substr(2, 4), "|  |");
  EXPECT_EQ(ScreenRow(m.machine, 8).substr(2, 4), "C==D");
}

TEST_F(TextWriterTest, ACursorOutsideTheWindowWritesAtTheNearestCellInside) {
  testing::GuardedPage page(m.Screen().info);
  text.SetWindow(1, 1, 80, 10);
  text.SetCursorPos(5, 0);  // row 0 is no row: the top one
  writer.WriteStr("x");
  // Counted from 0, so column 4 of row 201. The row is pulled up to 10, the bottom of the window
  // and not of the page, and the column is kept.
  m.machine.SetCursorPos(3, 200);  // the hardware cursor left far below
  writer.WriteStr("y");
  ASSERT_TRUE(page.GuardsIntact());
  const std::vector<std::uint8_t> cells = page.Page();
  EXPECT_EQ(cells[(0 * 80 + 4) * 2], 'x');
  EXPECT_EQ(cells[(9 * 80 + 3) * 2], 'y');
}

struct OffScreenBox {
  int x1, y1, x2, y2;
  int cells;  // how many cells it may draw on the page
};
void PrintTo(const OffScreenBox& c, std::ostream* os) {
  *os << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
}

class OffScreenBoxTest : public TextWriterTest,
                         public ::testing::WithParamInterface<OffScreenBox> {};

TEST_P(OffScreenBoxTest, DrawsOnlyWhatLiesOnThePage) {
  const OffScreenBox& c = GetParam();
  testing::GuardedPage page(m.Screen().info);
  const std::vector<std::uint8_t> before = page.Page();
  writer.DrawBox(c.x1, c.y1, c.x2, c.y2, "=|ABCD", false);
  ASSERT_TRUE(page.GuardsIntact());
  const std::vector<std::uint8_t> after = page.Page();
  int changed = 0;
  // Steps over the attributes and counts changed characters. The page is blank before, so a drawn
  // cell is sure to differ.
  for (std::size_t i = 0; i < after.size(); i += 2) changed += after[i] != before[i];
  EXPECT_EQ(changed, c.cells);
}

// For the corner box, row 20 shows columns 75 to 80, which is 6 cells, and the left side adds rows
// 21 to 25, which makes 11.
INSTANTIATE_TEST_SUITE_P(Boxes, OffScreenBoxTest,
                         ::testing::Values(OffScreenBox{1, 30, 10, 40, 0},  // below
                                           OffScreenBox{90, 1, 100, 5, 0},  // right
                                           OffScreenBox{-10, -8, 0, 0, 0},  // above and left
                                           OffScreenBox{75, 20, 90, 30,
                                                        11},  // a corner on the page
                                           OffScreenBox{-5, 3, 200, 3, 80}));  // one row, wider

TEST_F(TextWriterTest, CentringUsesTheRawLengthAndStopsAtColumnOne) {
  text.SetWindow(1, 1, 10, 3);
  writer.WriteCentred(1, "abcd", "");
  EXPECT_EQ(ScreenRow(m.machine, 1).substr(0, 10), "   abcd   ");
  // Eleven characters do not fit into ten columns: the text starts at column 1 and its last letter
  // wraps to the next row.
  writer.WriteCentred(2, "abcdefghijk", "");
  EXPECT_EQ(CharAt(m.machine, 1, 2), 'a');
  EXPECT_EQ(CharAt(m.machine, 1, 3), 'k');
}

TEST_F(TextWriterTest, PlacedFramesAreCentredAndKeepTheAttribute) {
  text.SetCurAttr(0x1E);
  // Zero means centred: 80 - 10 leaves 35 columns in front, so the frame starts at 36; 25 - 4
  // leaves 21 rows, 10 of them above, so it starts at 11. The frame is drawn in 0x0A, and the
  // caller's attribute must be back afterwards.
  writer.PlaceFrame(0, 0, 10, 4, windows::kDefaultFrame, "H");
  EXPECT_EQ(CharAt(m.machine, 36, 11), 0xC9);
  EXPECT_EQ(CharAt(m.machine, 45, 14), 0xBC);
  EXPECT_EQ(testing::AttributeAt(m.machine, 36, 11), 0x0A);
  EXPECT_EQ(text.CurAttr(), 0x1E);
}

TEST_F(TextWriterTest, APendingBreakAbortsAtTheNextOutput) {
  // Set by hand while break checking is still off: the output goes by this flag alone.
  m.Toolkit().control.BreakPressed = 1;
  EXPECT_EQ(m.Run([&] { writer.WriteStr("x"); }), 255);
  EXPECT_NE(testing::ScreenRow(m.machine, 13).find("program aborted"), std::string::npos);
}

}  // namespace
}  // namespace kamrel::windows
