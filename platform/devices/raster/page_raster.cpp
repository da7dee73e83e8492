/*
 * Paints a text page into a buffer of colour numbers, redrawing only the cells that changed. Paint
 * reduces each cell to a Look, with the blink phases already applied, compares it with the one
 * remembered from the last call, and has PaintCell draw those that differ; the runs tell the
 * caller which columns to show anew. The phases come from the time alone, while Paint finds out
 * whether anything on the page blinks.
 */
#include "platform/devices/raster/page_raster.h"

#include <algorithm>

namespace kamrel::platform {

namespace {

// The line-drawing codes, whose ninth column continues the eighth.
bool ExtendsRight(std::uint8_t code) { return code >= 0xC0 && code <= 0xDF; }

bool Empty(const Glyph& glyph) {
  return std::all_of(glyph.begin(), glyph.end(), [](std::uint8_t row) { return row == 0; });
}

constexpr std::int64_t kCursorPhaseNs = kCursorPhaseFrames * kVgaFrameNs;
constexpr std::int64_t kCharacterPhaseNs = kCharacterPhaseFrames * kVgaFrameNs;

}  // namespace

BlinkPhase BlinkPhaseAt(std::int64_t ns) {
  return {ns / kCharacterPhaseNs % 2 == 0, ns / kCursorPhaseNs % 2 == 0};
}

std::int64_t NextBlinkChangeNs(std::int64_t ns, bool has_cursor, bool characters_blink) {
  std::int64_t next = Platform::kNever;
  // Rounds up to the start of the next phase. A time exactly on a change gives the one after it,
  // so the result lies later than `ns`.
  if (has_cursor) next = (ns / kCursorPhaseNs + 1) * kCursorPhaseNs;
  if (characters_blink) next = std::min(next, (ns / kCharacterPhaseNs + 1) * kCharacterPhaseNs);
  return next;
}

bool CursorScanLines(const ScreenFrame& frame, CursorLines& lines) {
  if (frame.CursorStart & kCursorOff) return false;
  int first = frame.CursorStart & 0x1F, last = frame.CursorEnd & 0x1F;
  const int bottom = frame.CellBottom;
  // Lines below 8 in a taller cell are taken as meant for the CGA's 8 lines and scaled. With 16
  // lines, 6 to 7 becomes 13 to 14, and the block 0 to 7 becomes 0 to 15.
  if (bottom > 7 && last < 8) {
    if (last == first + 1) {
      // The CGA's underline stays two lines, one above the cell's last.
      first = last * (bottom + 1) / 8 - 1;
      last = first + 1;
    } else {
      first = first * (bottom + 1) / 8;
      last = (last + 1) * (bottom + 1) / 8 - 1;
    }
  }
  if (first > last || first > bottom) return false;
  lines = {first, std::min(last, bottom)};
  return frame.CursorCol < frame.Cols && frame.CursorRow < frame.Rows;
}

const std::vector<PageRaster::Run>& PageRaster::Paint(const ScreenFrame& frame, bool blink_shown,
                                                      bool cursor_shown) {
  runs_.clear();
  if (frame.Cols != cols_ || frame.Rows != rows_ || looks_.empty()) {
    cols_ = frame.Cols;
    rows_ = frame.Rows;
    pixels_.assign(static_cast<std::size_t>(Width()) * Height(), 0);
    looks_.assign(static_cast<std::size_t>(cols_) * rows_, Look{});
    // No look equals this one, so every cell is painted.
    for (Look& look : looks_) look.CursorLast = 0xFF;
  }
  CursorLines cursor;
  has_cursor_ = CursorScanLines(frame, cursor);
  characters_blink_ = false;
  for (int row = 0; row < rows_; ++row) {
    Run run{row, -1, -1};
    for (int col = 0; col < cols_; ++col) {
      const std::size_t at = static_cast<std::size_t>(row) * cols_ + col;
      const std::uint8_t code = frame.Cells[at * 2], attr = frame.Cells[at * 2 + 1];
      Look look;
      look.Code = code;
      look.Fg = attr & 0x0F;
      // With blinking on, bit 7 is no colour: 0x9F is then 15 on 1, otherwise 15 on 9.
      look.Bg = frame.Blink ? (attr >> 4) & 0x07 : attr >> 4;
      // A blank glyph, or one in its background's colour, looks the same in both phases, so it
      // does not ask for repaints.
      if (frame.Blink && (attr & 0x80) && look.Fg != look.Bg && !Empty(font_.Glyphs[code])) {
        characters_blink_ = true;
        if (!blink_shown) look.Fg = look.Bg;
      }
      if (has_cursor_ && cursor_shown && col == frame.CursorCol && row == frame.CursorRow) {
        look.CursorFirst = static_cast<std::uint8_t>(cursor.First);
        look.CursorLast = static_cast<std::uint8_t>(cursor.Last);
        // The cursor takes the attribute's colour, blinking or not.
        look.CursorFg = attr & 0x0F;
      }
      if (looks_[at] == look) continue;
      looks_[at] = look;
      PaintCell(col, row, look);
      // A run spans the first to the last changed cell, with unchanged ones between: changes in
      // columns 3 and 7 give First 3, End 8.
      if (run.First < 0) run.First = col;
      run.End = col + 1;
    }
    if (run.First >= 0) runs_.push_back(run);
  }
  return runs_;
}

void PageRaster::PaintCell(int col, int row, const Look& look) {
  const Glyph& glyph = font_.Glyphs[look.Code];
  const int width = Width();
  std::uint8_t* line = pixels_.data() + static_cast<std::size_t>(row) * kCellHeight * width +
                       static_cast<std::size_t>(col) * kCellWidth;
  for (int y = 0; y < kCellHeight; ++y, line += width) {
    if (look.CursorFirst != 0xFF && y >= look.CursorFirst && y <= look.CursorLast) {
      std::fill(line, line + kCellWidth, look.CursorFg);
      continue;
    }
    const std::uint8_t dots = glyph[y];
    for (int x = 0; x < 8; ++x) line[x] = (dots & (0x80 >> x)) ? look.Fg : look.Bg;
    // Continuing the eighth dot joins horizontal lines across cells; other characters keep a gap
    // of background.
    line[8] = ExtendsRight(look.Code) && (dots & 0x01) ? look.Fg : look.Bg;
  }
}

}  // namespace kamrel::platform
