#include "platform/devices/raster/page_raster.h"

#include <gtest/gtest.h>

#include <vector>

namespace kamrel::platform {
namespace {

constexpr int kW = PageRaster::kCellWidth, kH = PageRaster::kCellHeight;

// Every glyph but the space has its outermost dots set on even lines, so
// that the ninth column has something to repeat.
VgaFont TestFont() {
  VgaFont font;
  for (int code = 0; code < 256; ++code) {
    for (int y = 0; y < kH; ++y) font.Glyphs[code][y] = code == ' ' ? 0 : (y % 2 == 0 ? 0x81 : 0);
  }
  return font;
}

class PageRasterTest : public ::testing::Test {
 protected:
  PageRasterTest() : cells_(80 * 25 * 2), raster_(font_) {
    for (std::size_t i = 0; i < cells_.size(); i += 2) {
      cells_[i] = ' ';
      cells_[i + 1] = 0x07;
    }
    frame_.Cells = cells_;
    frame_.CursorStart = 0x20;  // hidden unless a test shows it
  }
  void Put(int col, int row, std::uint8_t code, std::uint8_t attr) {
    cells_[(row * 80 + col) * 2] = code;
    cells_[(row * 80 + col) * 2 + 1] = attr;
  }
  int Pixel(int col, int row, int x, int y) const {
    return raster_
        .Pixels()[static_cast<std::size_t>(row * kH + y) * raster_.Width() + col * kW + x];
  }
  const std::vector<PageRaster::Run>& Paint(bool blink_shown = true, bool cursor_shown = true) {
    return raster_.Paint(frame_, blink_shown, cursor_shown);
  }

  VgaFont font_ = TestFont();
  std::vector<std::uint8_t> cells_;
  ScreenFrame frame_;
  PageRaster raster_;
};

TEST_F(PageRasterTest, TheNinthColumnRepeatsTheEighthOnlyForTheLineDrawingCodes) {
  const std::pair<std::uint8_t, bool> cases[] = {
      {'A', false}, {0xB0, false}, {0xBF, false}, {0xC0, true},
      {0xC4, true}, {0xDB, true},  {0xDF, true},  {0xE0, false},
  };
  for (int i = 0; i < 8; ++i) Put(i, 0, cases[i].first, 0x1E);
  Paint();
  EXPECT_EQ(raster_.Width(), 720);
  EXPECT_EQ(raster_.Height(), 400);
  for (int i = 0; i < 8; ++i) {
    const auto [code, repeats] = cases[i];
    SCOPED_TRACE(static_cast<int>(code));
    EXPECT_EQ(Pixel(i, 0, 7, 0), 0x0E);  // the eighth dot, set in the glyph
    EXPECT_EQ(Pixel(i, 0, 8, 0), repeats ? 0x0E : 0x01);
    EXPECT_EQ(Pixel(i, 0, 8, 1), 0x01);  // a line where the eighth is clear
    EXPECT_EQ(Pixel(i, 0, 0, 0), 0x0E);
    EXPECT_EQ(Pixel(i, 0, 1, 0), 0x01);
  }
}

TEST_F(PageRasterTest, BitSevenIsABrightBackgroundOrBlinkingCharacters) {
  struct Case {
    const char* Name;
    bool BlinkMode;
    bool Shown;
    int Fg, Bg;
    bool Blinks;
  };
  const Case cases[] = {
      {"bright background", false, true, 0x0E, 0x09, false},
      {"bright background, off phase", false, false, 0x0E, 0x09, false},
      {"blinking, shown", true, true, 0x0E, 0x01, true},
      {"blinking, hidden", true, false, 0x01, 0x01, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Put(3, 2, 'K', 0x9E);
    frame_.Blink = c.BlinkMode;
    Paint(c.Shown);
    EXPECT_EQ(Pixel(3, 2, 0, 0), c.Fg);
    EXPECT_EQ(Pixel(3, 2, 1, 0), c.Bg);
    EXPECT_EQ(raster_.CharactersBlink(), c.Blinks);
  }
  // A blinking cell that shows nothing but its background does not blink.
  Put(3, 2, ' ', 0x9E);
  frame_.Blink = true;
  Paint();
  EXPECT_FALSE(raster_.CharactersBlink());
}

// The VGA counts the frames of its 70 Hz text mode (14.268 ms each): the
// cursor changes every 8 of them, blinking characters every 16.
TEST(BlinkPhaseTest, FollowsTheFramesOfTheVgaTextMode) {
  constexpr std::int64_t kMs = 1'000'000;
  const struct {
    std::int64_t At;
    bool Characters, Cursor;
  } cases[] = {
      {0, true, true},           {114 * kMs, true, true},   {115 * kMs, true, false},
      {228 * kMs, true, false},  {229 * kMs, false, true},  {342 * kMs, false, true},
      {343 * kMs, false, false}, {456 * kMs, false, false}, {457 * kMs, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.At);
    const BlinkPhase phase = BlinkPhaseAt(c.At);
    EXPECT_EQ(phase.CharactersShown, c.Characters);
    EXPECT_EQ(phase.CursorShown, c.Cursor);
  }
  // The next change for a page with a cursor, blinking characters, both or
  // neither.
  EXPECT_EQ(NextBlinkChangeNs(0, true, true), 8 * kVgaFrameNs);
  EXPECT_EQ(NextBlinkChangeNs(115 * kMs, false, true), 16 * kVgaFrameNs);
  EXPECT_EQ(NextBlinkChangeNs(229 * kMs, true, false), 24 * kVgaFrameNs);
  EXPECT_EQ(NextBlinkChangeNs(5 * kMs, false, false), Platform::kNever);
}

TEST(CursorScanLinesTest, ShapesOfTheCgaAreScaledToTheCellAndBitFiveHides) {
  struct Case {
    std::uint8_t Start, End;
    bool Shown;
    int First, Last;
  };
  const Case cases[] = {
      {6, 7, true, 13, 14},    // the CGA's underline, as the VGA showed it
      {0, 7, true, 0, 15},     // the CGA's block
      {4, 7, true, 8, 15},     // its lower half
      {14, 15, true, 14, 15},  // lines of the cell itself stay
      {0, 15, true, 0, 15},      {13, 20, true, 13, 15},  // cut at the cell's last line
      {0x20, 0, false, 0, 0},                             // bit 5: off
      {0x26, 0x07, false, 0, 0}, {9, 8, false, 0, 0},     // start below end: no cursor on the VGA
      {16, 17, false, 0, 0},                              // below the cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(c.Start) << "," << static_cast<int>(c.End));
    ScreenFrame frame;
    frame.CursorStart = c.Start;
    frame.CursorEnd = c.End;
    CursorLines lines;
    ASSERT_EQ(CursorScanLines(frame, lines), c.Shown);
    if (!c.Shown) continue;
    EXPECT_EQ(lines.First, c.First);
    EXPECT_EQ(lines.Last, c.Last);
  }
}

TEST_F(PageRasterTest, TheCursorCoversItsLinesInTheCellsColourWhenItsPhaseShows) {
  Put(10, 5, 'A', 0x9C);
  frame_.Blink = true;
  frame_.CursorCol = 10;
  frame_.CursorRow = 5;
  frame_.CursorStart = 6;
  frame_.CursorEnd = 7;
  // Shown even while the character under it is blinked away.
  Paint(false, true);
  EXPECT_TRUE(raster_.HasCursor());
  for (int x = 0; x < kW; ++x) {
    EXPECT_EQ(Pixel(10, 5, x, 13), 0x0C);
    EXPECT_EQ(Pixel(10, 5, x, 14), 0x0C);
  }
  EXPECT_EQ(Pixel(10, 5, 0, 12), 0x01);
  EXPECT_EQ(Pixel(10, 5, 0, 15), 0x01);
  Paint(true, false);
  EXPECT_EQ(Pixel(10, 5, 1, 13), 0x01);
  EXPECT_EQ(Pixel(10, 5, 0, 14), 0x0C);  // the glyph's own dot
}

TEST_F(PageRasterTest, OnlyCellsThatLookDifferentArePaintedAgain) {
  using Runs = std::vector<std::pair<int, std::pair<int, int>>>;
  auto runs = [&](bool blink_shown, bool cursor_shown) {
    Runs out;
    for (const auto& run : Paint(blink_shown, cursor_shown)) {
      out.push_back({run.Row, {run.First, run.End}});
    }
    return out;
  };
  EXPECT_EQ(runs(true, true).size(), 25u);  // all of the first page
  EXPECT_EQ(runs(true, true), Runs{});
  Put(4, 3, 'x', 0x07);
  Put(9, 3, 'y', 0x07);
  Put(0, 24, 'z', 0x70);
  EXPECT_EQ(runs(true, true), (Runs{{3, {4, 10}}, {24, {0, 1}}}));
  // A new blink phase repaints what blinks, and nothing where nothing does.
  EXPECT_EQ(runs(false, true), Runs{});
  frame_.Blink = true;
  Put(7, 7, 'b', 0x87);
  EXPECT_EQ(runs(true, true), (Runs{{7, {7, 8}}}));
  EXPECT_EQ(runs(false, true), (Runs{{7, {7, 8}}}));
  frame_.CursorStart = 14;
  frame_.CursorEnd = 15;
  frame_.CursorCol = 20;
  frame_.CursorRow = 12;
  EXPECT_EQ(runs(false, true), (Runs{{12, {20, 21}}}));
  EXPECT_EQ(runs(false, false), (Runs{{12, {20, 21}}}));
  frame_.CursorCol = 21;
  EXPECT_EQ(runs(false, true), (Runs{{12, {21, 22}}}));
}

}  // namespace
}  // namespace kamrel::platform
