// platform/devices/raster/: the text page in pixels, for the desktop window and the page.
//
// The text page in pixels as the VGA drew it in its text mode: cells of
// 9 × 16 dots, the ninth column repeating the eighth for the line-drawing
// codes C0h to DFh and blank for all others; the 16 colours; attribute bit 7
// as a bright background or, with blinking on, as characters that blink;
// the cursor as scan lines in the cell's colour. Pixels are colour numbers
// 0 to 15, so the window maps them to its own pixel format once.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/devices/raster/vga_glyphs.h"
#include "platform/machine/platform.h"

namespace kamrel::platform {

// The scan lines the frame's cursor covers in its cell; false when it is
// hidden. A shape given in the CGA's eight lines is scaled to the cell, as
// the VGA's cursor emulation did.
struct CursorLines {
  int First = 0;
  int Last = 0;
};
bool CursorScanLines(const ScreenFrame& frame, CursorLines& lines);

// The VGA blinks by counting the frames of its text mode: 900 × 449 dots
// at 28.322 MHz, 70.09 frames a second. The cursor shows for 8 frames and
// hides for 8; blinking characters show for 16 and hide for 16.
inline constexpr std::int64_t kVgaFrameNs = 14'268'060;
inline constexpr int kCursorPhaseFrames = 8;
inline constexpr int kCharacterPhaseFrames = 16;

struct BlinkPhase {
  bool CharactersShown = true;
  bool CursorShown = true;
};
// The phase at `ns` of a clock that started in the first frame of both.
BlinkPhase BlinkPhaseAt(std::int64_t ns);
// When after `ns` the phase changes for a page with a cursor, blinking
// characters, or both; Platform::kNever for neither.
std::int64_t NextBlinkChangeNs(std::int64_t ns, bool has_cursor, bool characters_blink);

class PageRaster {
 public:
  static constexpr int kCellWidth = 9;
  static constexpr int kCellHeight = 16;
  // The 80 x 25 text page that the window and the web page show: 720 x 400 dots.
  static constexpr int kPageWidth = 80 * kCellWidth;
  static constexpr int kPageHeight = 25 * kCellHeight;

  // A row's cells [First, End) that were painted anew.
  struct Run {
    int Row = 0;
    int First = 0;
    int End = 0;
  };

  explicit PageRaster(const VgaFont& font) : font_(font) {}

  // Paints the cells that look different from the page painted last, with
  // blinking characters and the cursor shown or not; the runs of cells
  // painted, none when nothing changed.
  const std::vector<Run>& Paint(const ScreenFrame& frame, bool blink_shown, bool cursor_shown);
  // The next Paint paints every cell.
  void Invalidate() { looks_.clear(); }

  // Whether the page painted last has characters that blink, or a cursor.
  bool CharactersBlink() const { return characters_blink_; }
  bool HasCursor() const { return has_cursor_; }

  int Width() const { return cols_ * kCellWidth; }
  int Height() const { return rows_ * kCellHeight; }
  // Width() × Height() colour numbers, row by row.
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

 private:
  struct Look {
    std::uint8_t Code = 0;
    std::uint8_t Fg = 0;
    std::uint8_t Bg = 0;
    std::uint8_t CursorFirst = 0xFF;  // 0xFF: no cursor in the cell
    std::uint8_t CursorLast = 0;
    std::uint8_t CursorFg = 0;
    bool operator==(const Look&) const = default;
  };

  void PaintCell(int col, int row, const Look& look);

  const VgaFont& font_;
  int cols_ = 0, rows_ = 0;
  std::vector<Look> looks_;
  std::vector<std::uint8_t> pixels_;
  std::vector<Run> runs_;
  bool characters_blink_ = false;
  bool has_cursor_ = false;
};

}  // namespace kamrel::platform
