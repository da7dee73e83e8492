// The text writer, the box drawing and the markup writer are the doors to
// the page: whatever arguments they are given, nothing may land outside it,
// and what writes in the window stays in the window.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "tests/support/guarded_page.h"
#include "tests/support/test_machine.h"

namespace kamrel::toolkit {
namespace {

// Texts that reach every branch of the writers: control characters, tabs,
// code signs, position codes with numbers and commas, and high bytes.
std::string RandomText(std::mt19937& random) {
  static constexpr std::string_view kPieces[] = {
      "a",   "Z",   " ", "\b", "\t", "\n", "\r", "+", "-", "/", ",", "0", "7",    "99",
      "255", "300", "h", "l",  "w",  "g",  "r",  "u", "b", "c", "a", "ä", "\xB1", "\xDB"};
  std::string s;
  // Zero pieces are possible, so the writers are also called with an empty string.
  const int pieces = std::uniform_int_distribution<int>(0, 40)(random);
  for (int i = 0; i < pieces; ++i) {
    // The distribution includes its upper bound, hence the size less one.
    s += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
  }
  return s;
}

struct PageClippingTest : ::testing::Test {
  testing::TestMachine m;
  screen::ScreenModule& screen = m.Screen();
  ToolkitModule& toolkit = m.Toolkit();
  // The fixed seed repeats the same rounds on every run, so a failure can be reproduced. Another
  // standard library may draw other numbers from it, because the distributions are not specified
  // exactly.
  std::mt19937 random{20'240'613};

  // Both ends are included, and lo must not be greater than hi.
  int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
  std::uint8_t AnyByte() { return static_cast<std::uint8_t>(Between(0, 255)); }

  // A window inside the page, and the cursor set anywhere at all.
  void RandomWindowAndCursor(std::ostream& log) {
    const int cols = screen.info.ScreenCols;
    const int rows = screen.info.ScreenRows;
    // The second corner is drawn from the first one upwards, so the window is never inverted and
    // has at least one cell.
    const int x1 = Between(1, cols), x2 = Between(x1, cols);
    const int y1 = Between(1, rows), y2 = Between(y1, rows);
    screen.text.SetWindow(static_cast<std::uint8_t>(x1), static_cast<std::uint8_t>(y1),
                          static_cast<std::uint8_t>(x2), static_cast<std::uint8_t>(y2));
    const std::uint8_t cx = AnyByte(), cy = AnyByte();
    log << "window " << x1 << "," << y1 << "-" << x2 << "," << y2 << "; ";
    // Either the text module sets the cursor, or the machine does so without the text module
    // knowing, which can leave it outside the window.
    if (Between(0, 1) == 0) {
      screen.text.SetCursorPos(cx, cy);
      log << "SetCursorPos " << int{cx} << "," << int{cy} << "; ";
    } else {
      m.machine.SetCursorPos(cx, cy);  // where the hardware cursor was left by anyone
      log << "cursor at " << int{cx} << "," << int{cy} << "; ";
    }
  }

  bool InWindow(int col, int row) const {  // 0-based screen cell
    const screen::ScreenInfo& info = screen.info;
    // The window's edges are stored from 0 and belong to the window, unlike SetWindow's arguments,
    // which count from 1.
    return col >= info.WinLeft && col <= info.WinRight && row >= info.WinTop &&
           row <= info.WinBottom;
  }
};

TEST_F(PageClippingTest, NoWriterStoresOutsideThePageForAnyArgument) {
  // One page serves all rounds, so each call writes over what earlier ones left there.
  testing::GuardedPage page(screen.info);
  windows::TextWriter& writer = toolkit.writer;
  const int cols = screen.info.ScreenCols;
  for (int round = 0; round < 5000; ++round) {
    // Collects window, cursor, call and text of this round, so that a failing assertion shows
    // everything needed to repeat it.
    std::ostringstream log;
    RandomWindowAndCursor(log);
    const std::string s = RandomText(random);
    const std::uint8_t a = AnyByte(), b = AnyByte(), c = AnyByte(), d = AnyByte();
    // Stays true for calls that must keep to the window. PlaceFrame and DrawBox clear it: they may
    // draw outside the window, though not outside the page.
    bool in_window_only = true;
    // A box's cells: only its outline, in screen coordinates (1-based).
    int box[4] = {0, 0, 0, 0};
    bool is_box = false;
    // Taken after the window and cursor are set, so every difference found below is due to the one
    // call in the switch.
    const std::vector<std::uint8_t> before = page.Page();
    switch (Between(0, 9)) {
      case 0:
        writer.WriteStr(s);
        log << "WriteStr";
        break;
      case 1:
        writer.WriteChar(a);
        log << "WriteChar " << int{a};
        break;
      case 2:
        writer.WriteLine(s);
        log << "WriteLine";
        break;
      case 3:
        writer.WriteSub(s, a, b);
        log << "WriteSub " << int{a} << "," << int{b};
        break;
      case 4:
        writer.WriteAt(a, b, s, "H");
        log << "WriteAt " << int{a} << "," << int{b};
        break;
      case 5:
        writer.WriteCentred(a, s, "R");
        log << "WriteCentred " << int{a};
        break;
      case 6:
        writer.WritePlaced(a, b, s, "L");
        log << "WritePlaced " << int{a} << "," << int{b};
        break;
      case 7:
        writer.PlaceFrame(a, b, c, d, windows::kDefaultFrame, "H");
        log << "PlaceFrame " << int{a} << "," << int{b} << "," << int{c} << "," << int{d};
        in_window_only = false;
        break;
      case 8: {
        // The range goes well past the page on both sides, and the corners may come in either
        // order.
        for (int& v : box) v = Between(-100, 200);
        writer.DrawBox(box[0], box[1], box[2], box[3], windows::kSingleFrame, Between(0, 1) == 1);
        log << "DrawBox " << box[0] << "," << box[1] << "," << box[2] << "," << box[3];
        in_window_only = false;
        is_box = true;
        break;
      }
      default:
        toolkit.markup.WriteMarkup(a, b, s);
        log << "WriteMarkup " << int{a} << "," << int{b};
        break;
    }
    log << " \"" << s << "\"";
    // Checked after every call and not once at the end, so the log names the call that did the
    // damage.
    ASSERT_TRUE(page.GuardsIntact()) << log.str();
    const std::vector<std::uint8_t> after = page.Page();
    for (std::size_t i = 0; i < after.size(); i += 2) {
      // Only changed cells are judged; one rewritten with its old character and attribute cannot
      // be told from an untouched one.
      if (after[i] == before[i] && after[i + 1] == before[i + 1]) continue;
      // Two bytes make a cell, so with 80 columns byte 324 is cell 162, which is column 2 of row
      // 2, counted from 0.
      const int col = static_cast<int>(i / 2) % cols;
      const int row = static_cast<int>(i / 2) / cols;
      if (in_window_only) {
        ASSERT_TRUE(InWindow(col, row)) << "cell " << col << "," << row << " by " << log.str();
      }
      if (is_box) {
        const int x = col + 1, y = row + 1;
        // Takes the ends in either order, since the corners are not sorted. Its a and b hide the
        // random bytes of the same names.
        const auto within = [](int v, int a, int b) {
          return v >= std::min(a, b) && v <= std::max(a, b);
        };
        // Only the outline may change, even when it is partly off the page: for corners 5,-3 and
        // 10,4 these are columns 5 to 10 of row 4, and columns 5 and 10 in the rows above it.
        const bool on_edge_row = (y == box[1] || y == box[3]) && within(x, box[0], box[2]);
        const bool on_edge_col = (x == box[0] || x == box[2]) && within(y, box[1], box[3]);
        ASSERT_TRUE(on_edge_row || on_edge_col) << "cell " << x << "," << y << " by " << log.str();
      }
    }
  }
}

}  // namespace
}  // namespace kamrel::toolkit
