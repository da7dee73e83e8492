/*
 * Tests the stack of overlapping windows: where a window is placed, what the cells show after
 * windows are opened, selected and closed in mixed orders, and when memory allows one more. The
 * records form a ring entered at TopWindow, whose Next is the window below, with the base window,
 * handle 0, at the bottom once it has been set up; closed records wait on a free list. Text from
 * the writer goes to the top window, so the order of opening, selecting and writing matters. Many
 * tests save the page first and compare it later, which checks the saved images cell by cell.
 */
#include "windows/window_stack.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/cp437.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"
#include "tests/support/window_check.h"

namespace kamrel::windows {
namespace {

using namespace kamrel::literals;
using testing::AttributeAt;
using testing::ExpectGolden;
using testing::ScreenDump;
using testing::ScreenRow;
using testing::WindowOf;

struct WindowStackTest : ::testing::Test {
  // Fixtures for other machines derive from this one and pass their display options or process
  // context through here; both must be known before the machine is built.
  explicit WindowStackTest(platform::HeadlessBackend::Options options = {},
                           platform::ProcessContext context = testing::DefaultContext())
      : m(options, std::move(context)) {}

  // First on purpose: the three references below are taken from it while the fixture is built.
  testing::TestMachine m;
  screen::TextScreen& text = m.Screen().text;
  TextWriter& writer = m.Toolkit().writer;
  WindowStack& windows = m.Toolkit().windows;
};

// The inside a window writes to and the outside it occupies with frame or title row, both 1-based
// and with their last column and row included.
struct Geometry {
  int x1, y1, x2, y2, outer_x1, outer_y1, outer_x2, outer_y2;
  bool operator==(const Geometry&) const = default;
};

Geometry GeometryOf(const WindowRec& w) {
  // Filled by position and all eight are int, so a swapped pair would compile; the order must
  // follow the fields of Geometry.
  return {w.X1, w.Y1, w.X2, w.Y2, w.OuterX1, w.OuterY1, w.OuterX2, w.OuterY2};
}

void PrintTo(const Geometry& g, std::ostream* os) {
  *os << "inner " << g.x1 << "," << g.y1 << "-" << g.x2 << "," << g.y2 << " outer " << g.outer_x1
      << "," << g.outer_y1 << "-" << g.outer_x2 << "," << g.outer_y2;
}

TEST_F(WindowStackTest, HelpWindowIsCentredWithItsTitleBetweenTheBrackets) {
  windows.InitWindows();
  const std::int16_t help = windows.OpenWindow(0, 0, 60, 12, "H I L F E"_cp);
  // With its frame the window is 62 by 14. That leaves 18 columns, 9 of them in front, and 11
  // rows, 5 of them above, so the outside starts at 10,6 and the inside one cell further in.
  EXPECT_EQ(GeometryOf(WindowOf(windows, help)), (Geometry{11, 7, 70, 18, 10, 6, 71, 19}));
  // Nine one-byte blanks come before the corner, which takes three bytes in UTF-8; hence index 9
  // and length 3.
  EXPECT_EQ(ScreenRow(m.machine, 6).substr(9, 3), "╔");
  ExpectGolden("help_window", ScreenDump(m.machine, true));
}

struct GeometryCase {
  const char* name;
  std::string_view frame;
  std::string_view title;
  std::uint8_t x, y, width, height;
  Geometry expected;
};
void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

class WindowGeometryTest : public WindowStackTest,
                           public ::testing::WithParamInterface<GeometryCase> {};

// x and y name the corner of the inside, with 0 meaning centred; width and height are those of the
// inside too. The window is then cut and moved until its outside fits the page.
TEST_P(WindowGeometryTest, InnerAndOuterRectangles) {
  const GeometryCase& c = GetParam();
  const std::int16_t h =
      windows.OpenWindowStyled(c.x, c.y, c.width, c.height, ' ', 0, screen::kDefaultColourSet,
                               kDefaultFrameAttrs, kDefaultTitleAttrs, c.frame, c.title);
  EXPECT_EQ(GeometryOf(WindowOf(windows, h)), c.expected);
}

// Some traces. Width 200 is cut to 78 so that both frame columns fit, giving 2 to 79. The window
// asked for at 75,24 would end at 84,28; the last inside cell is 79,24, so it moves to 70,20. A
// frame at 1,1 would stand at 0,0, so the inside moves to 2,2. Height 30 with a title row is cut
// to 24.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowGeometryTest,
    ::testing::Values(
        GeometryCase{"TooWideFramedTakesAllButTheFrameColumns",
                     kDefaultFrame,
                     "",
                     0,
                     0,
                     200,
                     3,
                     {2, 12, 79, 14, 1, 11, 80, 15}},
        GeometryCase{
            "TitleWithoutFrameSitsOnTheRowAbove", "", "T", 5, 5, 10, 2, {5, 5, 14, 6, 5, 4, 14, 6}},
        GeometryCase{"FramelessUntitledMayFillTheScreen",
                     "",
                     "",
                     1,
                     1,
                     80,
                     25,
                     {1, 1, 80, 25, 1, 1, 80, 25}},
        GeometryCase{"ZeroSizeBecomesOneCell",
                     kDefaultFrame,
                     "",
                     0,
                     0,
                     0,
                     0,
                     {40, 13, 40, 13, 39, 12, 41, 14}},
        GeometryCase{"PushedBackFromTheBottomRightCorner",
                     kDefaultFrame,
                     "",
                     75,
                     24,
                     10,
                     5,
                     {70, 20, 79, 24, 69, 19, 80, 25}},
        GeometryCase{"FramedWindowKeepsItsFrameOnTheTopLeft",
                     kDefaultFrame,
                     "",
                     1,
                     1,
                     10,
                     5,
                     {2, 2, 11, 6, 1, 1, 12, 7}},
        // The tallest titled frameless window still has its title row on the screen.
        GeometryCase{"TallestTitledFramelessStaysOnTheScreen",
                     "",
                     "T",
                     1,
                     9,
                     10,
                     30,
                     {1, 2, 10, 25, 1, 1, 10, 25}},
        // Without a frame nothing lies below the inside: the last row is its own.
        GeometryCase{"TitledFramelessReachesTheBottomRow",
                     "",
                     "T",
                     1,
                     25,
                     10,
                     2,
                     {1, 24, 10, 25, 1, 23, 10, 25}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowStackTest, OverlappingWindowsAndClosingTheLowerOne) {
  testing::ShowPatternedBase(m);
  const std::int16_t a = windows.OpenWindow(5, 4, 30, 8, "A"_cp);
  writer.WriteStr("window A"_cp);
  // CloseWindow takes its handle by reference and negates it, so a copy is passed and `a` stays
  // for the comparison.
  std::int16_t lower = a;
  windows.OpenWindow(25, 8, 30, 8, "B"_cp);
  writer.WriteStr("window B"_cp);
  ExpectGolden("overlapping_windows", ScreenDump(m.machine, true));
  windows.CloseWindow(lower);
  EXPECT_EQ(lower, -a);
  ExpectGolden("overlapping_windows_lower_closed", ScreenDump(m.machine, true));
}

TEST_F(WindowStackTest, ClosingEverythingInAnyOrderGivesTheBaseScreenBack) {
  testing::ShowPatternedBase(m);
  const std::vector<std::uint8_t> base = testing::PageBytes(m.machine);
  std::vector<std::int16_t> open;
  for (int i = 0; i < 5; ++i) {
    // Each window starts 9 columns right of and 3 rows below the one before and is 25 by 7, so
    // neighbours overlap and their saved images depend on one another.
    open.push_back(windows.OpenWindow(static_cast<std::uint8_t>(3 + 9 * i),
                                      static_cast<std::uint8_t>(2 + 3 * i), 25, 7, "W"_cp));
    writer.WriteStr("some text in the window"_cp);
  }
  // Mixes the cases: a middle window first, then the lowest, then the top one, then a lower one
  // again, and last the one that is left.
  for (std::size_t i : {2u, 0u, 4u, 1u, 3u}) windows.CloseWindow(open[i]);
  EXPECT_EQ(windows.TopWindow->Handle, 0);
  // The base window alone is a ring of one that points to itself.
  EXPECT_EQ(windows.TopWindow->Next, windows.TopWindow);
  // Compared as a bool, so a failure does not print all 4000 bytes of both pages.
  EXPECT_TRUE(testing::PageBytes(m.machine) == base);
}

TEST_F(WindowStackTest, RandomOpeningSelectingAndClosingKeepsMasksAndImagesRight) {
  testing::ShowPatternedBase(m);
  const std::vector<std::uint8_t> base = testing::PageBytes(m.machine);
  // A fixed seed, so a failing step number comes back on the next run.
  std::mt19937 random(1993);
  // Gives 0 to n - 1.
  const auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::int16_t> open;
  for (int step = 0; step < 300; ++step) {
    const int action = draw(3);
    // With nothing open there is nothing to select or close, so the step opens a window whatever
    // was drawn.
    if (action == 0 || open.empty()) {
      const bool framed = draw(2) == 0;
      // Positions may be 0, which centres, or so far right or low that the window has to be moved
      // back; sizes start at 1. Such corners are what the fixed cases above cover one at a time.
      const std::int16_t h = windows.OpenWindowStyled(
          static_cast<std::uint8_t>(draw(80)), static_cast<std::uint8_t>(draw(25)),
          static_cast<std::uint8_t>(1 + draw(50)), static_cast<std::uint8_t>(1 + draw(15)), '.', 0,
          screen::kDefaultColourSet, kDefaultFrameAttrs, kDefaultTitleAttrs,
          framed ? kDefaultFrame : "", draw(2) == 0 ? "Titel"_cp : "");
      // 0 belongs to the base window and -1 says that memory ran out, so a real window has a
      // positive handle.
      ASSERT_GT(h, 0);
      open.push_back(h);
      writer.WriteStr("Inhalt des Fensters"_cp);
    } else if (action == 1) {
      ASSERT_TRUE(windows.SelectWindow(open[draw(static_cast<int>(open.size()))]));
      writer.WriteStr("mehr"_cp);
    } else {
      const std::size_t i = static_cast<std::size_t>(draw(static_cast<int>(open.size())));
      // This negates the entry in the vector, so it is taken out right after; a stale negative
      // handle would make later selections fail.
      windows.CloseWindow(open[i]);
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // An empty text means that nothing was found wrong. Checking after every step names the step
    // that did the damage and not a later one that shows it.
    ASSERT_EQ(testing::CheckWindowStack(m.machine, windows), "") << "step " << step;
  }
  while (!open.empty()) {
    // The newest entry need not be the top window, since selecting has changed the order in
    // between.
    windows.CloseWindow(open.back());
    open.pop_back();
  }
  EXPECT_TRUE(testing::PageBytes(m.machine) == base);
}

TEST_F(WindowStackTest, ClosedHandleComesBackWithTheRecordThatReusesIt) {
  windows.InitWindows();
  const std::int16_t a = windows.OpenWindow(0, 0, 20, 5, ""_cp);
  std::int16_t b = windows.OpenWindow(0, 0, 20, 5, ""_cp);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  const std::int32_t used = windows.WindowMemUsed;
  const std::int32_t heap_free = m.machine.Heap().MemAvail();
  windows.CloseWindow(b);
  EXPECT_EQ(b, -2);
  // The new window takes over the record of the closed one and with it handle 2. Its smaller size
  // makes no difference to the memory figures, and the handle counter stays at 3.
  const std::int16_t c = windows.OpenWindow(0, 0, 10, 3, ""_cp);
  EXPECT_EQ(c, 2);
  EXPECT_EQ(windows.WindowMemUsed, used);
  EXPECT_EQ(m.machine.Heap().MemAvail(), heap_free);
  EXPECT_EQ(windows.NextWindowHandle, 3);
}

TEST_F(WindowStackTest, CloseIgnoresClosedZeroAndUnknownHandles) {
  windows.InitWindows();
  std::int16_t a = windows.OpenWindow(0, 0, 20, 5, "A"_cp);
  const std::vector<std::uint8_t> before = testing::PageBytes(m.machine);
  // 0 is an existing window, the base, and yet cannot be closed. In none of the three cases may
  // the caller's variable be changed.
  for (std::int16_t h : {0, -1, 99}) {
    std::int16_t handle = h;
    windows.CloseWindow(handle);
    EXPECT_EQ(handle, h);
  }
  EXPECT_TRUE(testing::PageBytes(m.machine) == before);
  windows.CloseWindow(a);
  const std::vector<std::uint8_t> closed = testing::PageBytes(m.machine);
  // Closing through the same variable twice does nothing the second time; the handle stays at -1
  // and does not flip back to 1.
  windows.CloseWindow(a);  // the variable is negative now
  EXPECT_EQ(a, -1);
  EXPECT_TRUE(testing::PageBytes(m.machine) == closed);
  EXPECT_EQ(windows.TopWindow->Handle, 0);
}

TEST_F(WindowStackTest, WithoutWindowsNothingIsFoundSelectedOrClosed) {
  WindowRec* w = nullptr;
  // InitWindows has not been called, so not even handle 0 exists, and the calls have to cope with
  // an empty stack.
  EXPECT_FALSE(windows.FindWindow(0, w));
  EXPECT_FALSE(windows.SelectWindow(0));
  EXPECT_FALSE(windows.SelectNextWindow());
  std::int16_t h = 1;
  windows.CloseWindow(h);
  EXPECT_EQ(h, 1);
  // With no window to keep it, the blank still reaches the screen's own setting.
  windows.SetWindowBlankChar('_');
  EXPECT_EQ(m.Screen().info.BlankChar, '_');
}

TEST_F(WindowStackTest, SelectingTheTopDrawsNothingAndAnUnknownHandleFails) {
  windows.InitWindows();
  const std::int16_t a = windows.OpenWindow(0, 0, 20, 5, "A"_cp);
  const std::vector<std::uint8_t> before = testing::PageBytes(m.machine);
  EXPECT_TRUE(windows.SelectWindow(a));
  // A failed selection must leave both the picture and the top window as they were.
  EXPECT_FALSE(windows.SelectWindow(7));
  EXPECT_TRUE(testing::PageBytes(m.machine) == before);
  EXPECT_EQ(windows.TopWindow->Handle, a);
}

bool InRect(const WindowRec& w, int col, int row) {
  // Goes by the outside, frame included, with both ends counted.
  return col >= w.OuterX1 && col <= w.OuterX2 && row >= w.OuterY1 && row <= w.OuterY2;
}

TEST_F(WindowStackTest, SelectedLowerWindowComesBackWholeAndGivesTheOthersBackWhenClosed) {
  testing::ShowPatternedBase(m);
  const std::vector<std::uint8_t> base = testing::PageBytes(m.machine);
  std::int16_t a = windows.OpenWindow(5, 4, 30, 8, "A"_cp);
  writer.WriteStr("window A"_cp);
  // Saved while A lies alone on the base: this is how A must look when it is on top again,
  // including its active frame.
  const std::vector<std::uint8_t> a_alone = testing::PageBytes(m.machine);
  const std::int16_t b = windows.OpenWindow(25, 8, 30, 8, "B"_cp);
  writer.WriteStr("window B"_cp);
  const std::vector<std::uint8_t> b_on_top = testing::PageBytes(m.machine);
  const WindowRec& wa = WindowOf(windows, a);
  const WindowRec& wb = WindowOf(windows, b);
  // Each cell against what it must show: the whole cell, or its character
  // where only the frame's attribute changes.
  const auto expect_cells = [&](const std::vector<std::uint8_t>& in_a,
                                const std::vector<std::uint8_t>& in_b, bool a_whole) {
    const std::vector<std::uint8_t> page = testing::PageBytes(m.machine);
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const std::size_t i = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
        // With a_whole false the test stops before it reads `wa`, whose window has been closed by
        // the time of the second call.
        const bool a_here = a_whole && InRect(wa, col, row);
        // From the top down: A where it lies, then B, then the base. In the second call A no
        // longer counts, so the overlap must show B again.
        const std::vector<std::uint8_t>& want = a_here ? in_a : InRect(wb, col, row) ? in_b : base;
        ASSERT_EQ(page[i], want[i]) << col << "," << row;
        if (a_here) {
          // Attributes are compared for A alone. B's frame turns inactive when A is selected, so
          // in its cells the characters are what stays the same.
          ASSERT_EQ(page[i + 1], want[i + 1]) << col << "," << row;
        }
      }
    }
  };
  ASSERT_TRUE(windows.SelectWindow(a));
  EXPECT_EQ(windows.TopWindow->Handle, a);
  expect_cells(a_alone, b_on_top, true);
  windows.CloseWindow(a);
  EXPECT_EQ(windows.TopWindow->Handle, b);
  expect_cells(a_alone, b_on_top, false);
  EXPECT_EQ(AttributeAt(m.machine, wb.OuterX1, wb.OuterY2), 0x0E);  // active again
}

TEST_F(WindowStackTest, ATitleWithoutFrameIsCentredAboveTheInsideWithoutBrackets) {
  windows.OpenWindowStyled(5, 5, 10, 2, ' ', 0, screen::kDefaultColourSet, kDefaultFrameAttrs,
                           kDefaultTitleAttrs, "", "T");
  // The title row runs over columns 5 to 14. One letter leaves 9 blanks, 5 in front and 4 behind,
  // which puts T at column 10; the strings start at column 4 to show that the neighbour is
  // untouched.
  EXPECT_EQ(ScreenRow(m.machine, 4).substr(3, 12), "      T     ");
  EXPECT_EQ(AttributeAt(m.machine, 5, 4), 0x4F);
  EXPECT_EQ(AttributeAt(m.machine, 14, 4), 0x4F);
  EXPECT_EQ(AttributeAt(m.machine, 15, 4), 0x07);
}

TEST_F(WindowStackTest, TheTopWindowIsDrawnActiveAndTheOthersInactive) {
  windows.InitWindows();
  windows.OpenWindow(5, 5, 20, 5, "A"_cp);
  // Bound to the record, not to the top position, so it still means A after B has been opened
  // above it.
  const WindowRec& a = *windows.TopWindow;
  const int a_col = a.OuterX1, a_row = a.OuterY1;
  EXPECT_EQ(AttributeAt(m.machine, a_col, a_row), 0x0E);     // yellow frame
  // Read near the left end of the title row, far from the centred letter: the blanks around the
  // title carry its attribute too.
  EXPECT_EQ(AttributeAt(m.machine, a.X1 + 1, a_row), 0x4F);  // white on red title
  EXPECT_EQ(AttributeAt(m.machine, a.X1 + 1, a.Y1), 0x03);   // cleared in low
  windows.OpenWindow(40, 10, 20, 5, "B"_cp);
  EXPECT_EQ(AttributeAt(m.machine, a_col, a_row), 0x02);     // green frame
  EXPECT_EQ(AttributeAt(m.machine, a.X1 + 1, a_row), 0x30);  // black on cyan title
  // From here on a covered window keeps the active look, which is why B still has its yellow frame
  // below C.
  windows.HighlightAll = true;
  windows.OpenWindow(60, 20, 5, 2, "C"_cp);
  const WindowRec& b = *windows.TopWindow->Next;
  EXPECT_EQ(AttributeAt(m.machine, b.OuterX1, b.OuterY1), 0x0E);
}

TEST_F(WindowStackTest, TheInverseColourSetTakesTheOtherHalfOfTheFrameAttributes) {
  windows.InitWindows();
  // Set while the base window is on top; the window opened next takes the index over into its own
  // record.
  windows.SetWindowColourIndex(1);
  windows.OpenWindow(5, 5, 20, 5, "A"_cp);
  const WindowRec& a = *windows.TopWindow;
  EXPECT_EQ(a.ColourIndex, 1);
  EXPECT_EQ(AttributeAt(m.machine, a.OuterX1, a.OuterY1), 0x74);
  EXPECT_EQ(AttributeAt(m.machine, a.X1 + 1, a.OuterY1), 0xF4);
  // Resets both the top window's record and the screen's index. If one were left behind, text and
  // record would disagree about the colours.
  windows.ResetWindowColourIndex();
  EXPECT_EQ(a.ColourIndex, 0);
  EXPECT_EQ(m.Screen().info.ColourSetIndex, 0);
}

struct MonochromeWindowTest : WindowStackTest {
  MonochromeWindowTest() : WindowStackTest(testing::Monochrome()) {}
};

// Without colours the active window stands out by bit patterns: frame 0x0F and title 0xF0, against
// 0x07 and 0x70 once another window lies on top.
TEST_F(MonochromeWindowTest, FramesAndTitlesUseTheAttributeModes) {
  windows.InitWindows();
  windows.OpenWindow(5, 5, 20, 5, "A"_cp);
  const WindowRec& a = *windows.TopWindow;
  EXPECT_EQ(AttributeAt(m.machine, a.OuterX1, a.OuterY1), 0x0F);
  EXPECT_EQ(AttributeAt(m.machine, a.X1 + 1, a.OuterY1), 0xF0);
  windows.OpenWindow(40, 10, 20, 5, "B"_cp);
  EXPECT_EQ(AttributeAt(m.machine, a.OuterX1, a.OuterY1), 0x07);
  EXPECT_EQ(AttributeAt(m.machine, a.X1 + 1, a.OuterY1), 0x70);
}

TEST_F(WindowStackTest, AWindowGetsItsCursorAttributeAndBlankBackWhenItIsOnTopAgain) {
  windows.InitWindows();
  const std::int16_t a = windows.OpenWindow(5, 5, 20, 5, "A"_cp);
  windows.SetWindowBlankChar(0xB0);
  text.AttrHigh();
  writer.WriteStr("abc"_cp);
  std::int16_t b = windows.OpenWindow(40, 10, 20, 5, "B"_cp);
  EXPECT_EQ(m.Screen().info.BlankChar, 0xB0);  // a new window takes the current blank
  // Blank and attribute are changed while B is on top, so if they leaked into A the checks after
  // the close would see ' ' and the reverse attribute.
  windows.SetWindowBlankChar(' ');
  text.AttrReverse();
  windows.CloseWindow(b);
  EXPECT_EQ(windows.TopWindow->Handle, a);
  EXPECT_EQ(m.Screen().info.BlankChar, 0xB0);
  EXPECT_EQ(text.CurAttr(), 0x0A);
  // Column 4 is the place behind "abc", in window coordinates.
  EXPECT_EQ(text.CursorX(), 4);
  EXPECT_EQ(text.CursorY(), 1);
  // WinLeft counts from 0, so the window's column 5 reads as 4.
  EXPECT_EQ(m.Screen().info.WinLeft, 4);
}

TEST_F(WindowStackTest, ClosingALowerWindowLeavesTheTopWindowsAttributeAlone) {
  windows.InitWindows();
  std::int16_t a = windows.OpenWindow(5, 5, 20, 5, "A"_cp);
  windows.OpenWindow(10, 7, 20, 5, "B"_cp);
  // Changed after both windows are open, so it belongs to B. Closing A has to redraw cells below
  // B, and that work must not disturb what B is writing with.
  text.AttrReverse();
  windows.CloseWindow(a);
  EXPECT_EQ(text.CurAttr(), 0x70);
}

TEST_F(WindowStackTest, TheOnlyWindowLeavesNothingBehindAndNeitherDoesTheLastTitle) {
  // No base window (handle 0 is used up): nothing below gives these cells back.
  windows.InitWindows();
  windows.DisposeWindows();
  std::int16_t a = windows.OpenWindow(5, 5, 20, 5, "A"_cp);
  std::int16_t b = windows.OpenWindow(40, 12, 20, 5, "B"_cp);
  writer.WriteStr("text"_cp);
  windows.CloseWindow(b);
  EXPECT_EQ(testing::ScreenText(m.machine).find('B'), std::string::npos);
  windows.CloseWindow(a);
  EXPECT_EQ(windows.TopWindow, nullptr);
  EXPECT_EQ(testing::ScreenText(m.machine), std::string(25, '\n'));
}

TEST_F(WindowStackTest, DisposeFreesEverythingButKeepsTheScreenAndTheHandleCounter) {
  // Taken before InitWindows, so the base window's memory has to come back as well.
  const std::int32_t heap_free = m.machine.Heap().MemAvail();
  windows.InitWindows();
  windows.OpenWindow(5, 5, 20, 5, "A"_cp);
  std::int16_t b = windows.OpenWindow(40, 12, 20, 5, "B"_cp);
  windows.CloseWindow(b);  // one record on the free list
  const std::vector<std::uint8_t> before = testing::PageBytes(m.machine);
  windows.DisposeWindows();
  EXPECT_EQ(windows.TopWindow, nullptr);
  EXPECT_EQ(windows.FreeWindows, nullptr);
  EXPECT_EQ(windows.WindowMemUsed, 0);
  // The base had 0, A had 1 and B had 2. The counter goes on after a dispose, so an old handle
  // does not name a new window.
  EXPECT_EQ(windows.NextWindowHandle, 3);
  EXPECT_EQ(m.machine.Heap().MemAvail(), heap_free);
  EXPECT_TRUE(testing::PageBytes(m.machine) == before);
}

// ---- The memory budget ----

struct BudgetCase {
  const char* name;
  // Sets the figures relative to what one more window needs (record + image)
  // and to the heap free before it.
  void (*set)(WindowStack& w, std::int32_t record, std::int32_t image, std::int32_t heap_free);
  bool opens;
};
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class WindowBudgetTest : public WindowStackTest,
                         public ::testing::WithParamInterface<BudgetCase> {};

// Opening takes a record first and then an image, both against the heap reserve and the window
// limit. A refusal returns -1 and must leave memory, page and top window as they were.
TEST_P(WindowBudgetTest, OneMoreWindowFitsExactlyWhenTheConditionsHold) {
  windows.InitWindows();
  const std::int32_t image = windows.ImageSize;
  // The base is the one window so far, so what it uses beyond its image is the size of a record.
  const std::int32_t record = windows.WindowMemUsed - image;  // the base window's share
  GetParam().set(windows, record, image, m.machine.Heap().MemAvail());
  const std::int32_t used = windows.WindowMemUsed;
  const std::int32_t heap_free = m.machine.Heap().MemAvail();
  const std::vector<std::uint8_t> before = testing::PageBytes(m.machine);
  const std::int16_t h = windows.OpenWindow(0, 0, 20, 5, "A"_cp);
  if (GetParam().opens) {
    EXPECT_EQ(h, 1);
    EXPECT_EQ(windows.WindowMemUsed, used + record + image);
  } else {
    EXPECT_EQ(h, -1);
    EXPECT_EQ(windows.WindowMemUsed, used);
    // Matters most where the record fits and the image does not: the record already taken has to
    // go back to the heap.
    EXPECT_EQ(m.machine.Heap().MemAvail(), heap_free);
    EXPECT_TRUE(testing::PageBytes(m.machine) == before);
    EXPECT_EQ(windows.TopWindow->Handle, 0);
  }
}

// Say a record takes 100 bytes, an image 4000, and 50000 are free. A reserve of 45899 leaves 4001
// after the record and the window opens; a reserve of 45900 leaves exactly 4000 and it does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowBudgetTest,
    ::testing::Values(
        // The image needs strictly more than the reserve left after the record.
        BudgetCase{"ReserveLeavesOneByteMoreThanTheImage",
                   [](WindowStack& w, std::int32_t r, std::int32_t i, std::int32_t f) {
                     w.HeapReserve = f - r - i - 1;
                   },
                   true},
        BudgetCase{"ReserveLeavesExactlyTheImage",
                   [](WindowStack& w, std::int32_t r, std::int32_t i, std::int32_t f) {
                     w.HeapReserve = f - r - i;
                   },
                   false},
        BudgetCase{"ReserveLeavesTooLittleForTheRecord",
                   [](WindowStack& w, std::int32_t r, std::int32_t, std::int32_t f) {
                     w.HeapReserve = f - r + 1;
                   },
                   false},
        BudgetCase{"LimitHoldsBothExactly",
                   [](WindowStack& w, std::int32_t r, std::int32_t i, std::int32_t) {
                     // The limit may be reached, unlike the reserve: use may rise to exactly the
                     // limit, and one byte less refuses the image.
                     w.WindowMemLimit = w.WindowMemUsed + r + i;
                   },
                   true},
        BudgetCase{"LimitOneByteShortForTheImage",
                   [](WindowStack& w, std::int32_t r, std::int32_t i, std::int32_t) {
                     w.WindowMemLimit = w.WindowMemUsed + r + i - 1;
                   },
                   false},
        BudgetCase{"LimitShortForTheRecord",
                   [](WindowStack& w, std::int32_t r, std::int32_t, std::int32_t) {
                     w.WindowMemLimit = w.WindowMemUsed + r - 1;
                   },
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

struct SmallHeapTest : WindowStackTest {
  // Static because it is called for the base class's argument, before this fixture exists.
  static platform::ProcessContext SmallHeap() {
    platform::ProcessContext context = testing::DefaultContext();
    context.HeapSize = 10'000;  // the reserve and one image do not fit
    return context;
  }
  SmallHeapTest() : WindowStackTest({}, SmallHeap()) {}
};

TEST_F(SmallHeapTest, WithoutMemoryForTheBaseWindowTheProgramEndsWithItsMessage) {
  // InitWindows runs inside Run because here it ends the program itself, with exit code 0 and not
  // the 255 of a fatal check.
  EXPECT_EQ(m.Run([&] { windows.InitWindows(); }), 0);
  // 51 counts bytes: the message has 50 characters and its "ü" takes two bytes in UTF-8.
  EXPECT_EQ(ScreenRow(m.machine, 1).substr(0, 51),
            "Windows.InitWindows: Nicht genügend Hauptspeicher.");
  EXPECT_EQ(ScreenRow(m.machine, 2), std::string(80, ' '));
  EXPECT_EQ(windows.TopWindow, nullptr);
}

}  // namespace
}  // namespace kamrel::windows
