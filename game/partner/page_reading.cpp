/*
 * Turns a text page of character and attribute pairs into a PageView. ReadPage first proves that
 * the page shows an uncovered well: its size, its border, then each cell of the well must look as
 * the game draws it. The first mismatch returns with InPlay still false, and Blocks and Attr may
 * by then be partly filled, so InPlay must be looked at before them. Counters and previews are
 * read only after that, and one that can't be made out becomes kUnread without spoiling the rest.
 */
#include "game/partner/page_reading.h"

#include "game/game_state.h"
#include "game/screen_layout.h"

namespace kamrel::game::partner {

namespace {

// The page with 1-based columns and rows, as the game's windows address it.
class Page {
 public:
  Page(std::span<const std::uint8_t> cells, int cols, int rows)
      : cells_(cells), cols_(cols), rows_(rows) {}

  // The product is the byte count up to and including the cell, so a span shorter than cols × rows
  // is caught too.
  bool Holds(int col, int row) const {
    return col >= 1 && col <= cols_ && row >= 1 && row <= rows_ &&
           static_cast<std::size_t>(((row - 1) * cols_ + col) * 2) <= cells_.size();
  }
  // Neither this nor Attr checks bounds: the position must have passed Holds, or lie within an
  // area already checked.
  std::uint8_t Char(int col, int row) const { return cells_[Offset(col, row)]; }
  std::uint8_t Attr(int col, int row) const { return cells_[Offset(col, row) + 1]; }

  // A number right-aligned in `width` columns, kUnread when they hold none.
  int Number(int col, int row, int width) const {
    // kUnread doubles as "no digit yet". Blanks may stand on either side of the digits but not
    // between them: " 12 " gives 12, "1 2" gives kUnread.
    int value = kUnread;
    bool ended = false;  // by a blank after the digits
    for (int c = col; c < col + width && Holds(c, row); ++c) {
      const std::uint8_t ch = Char(c, row);
      if (ch == ' ') {
        ended = value != kUnread;
      } else if (ch >= '0' && ch <= '9' && !ended) {
        value = (value == kUnread ? 0 : value * 10) + (ch - '0');
      } else {
        return kUnread;
      }
    }
    return value;
  }

 private:
  // Two bytes a cell, the character first: on 80 columns (3, 2) is at (80 + 2) * 2 = 164.
  std::size_t Offset(int col, int row) const {
    return static_cast<std::size_t>(((row - 1) * cols_ + (col - 1)) * 2);
  }

  std::span<const std::uint8_t> cells_;
  int cols_;
  int rows_;
};

bool PieceAttr(bool colour, std::uint8_t attr) {
  if (!colour) return attr == kMonoPieceAttr;
  for (const std::uint8_t shape : StartShapes) {
    if (attr == Attr(ShapeTable[shape].Color)) return true;
  }
  return false;
}

// The start orientation drawn in a preview panel whose piece begins at
// (col, row), or kUnread.
int PreviewAt(const Page& page, bool colour, int col, int row) {
  Board shown;  // the panel's 4 × 4 cells, as rows 1..4 of a board
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) {
      // A block is two columns wide; its left one is enough here.
      const int c = col + 2 * k;
      if (page.Holds(c, row + i) && page.Char(c, row + i) == kBlockChar &&
          PieceAttr(colour, page.Attr(c, row + i))) {
        shown.Set(i + 1, k);
      }
    }
  }
  for (const std::uint8_t shape : StartShapes) {
    // The match is exact, so a stray or missing block gives kUnread.
    if (shown == BlocksOf({shape, 1, 1})) return shape;
  }
  return kUnread;
}

}  // namespace

bool KindShows(const PageView& view, int kind, std::uint8_t attr) {
  if (!view.Colour) return attr == kMonoPieceAttr;
  return attr == Attr(ShapeTable[StartShapes[kind]].Color);
}

PageView ReadPage(std::span<const std::uint8_t> cells, int cols, int rows) {
  PageView view;
  const Page page(cells, cols, rows);
  if (cols < kWellColumns + 2 * kBorderWidth || rows <= kWellRows) return view;
  const int left = WellLeftFor(static_cast<std::uint8_t>(cols));
  const int right = left + kWellColumns - 1;
  // The far corner of the border stands for the unchecked reads below.
  if (!page.Holds(right + kBorderWidth, kWellRows + 1)) return view;
  // The border, down both sides and along the row under the well.
  for (int row = 1; row <= kWellRows + 1; ++row) {
    for (int i = 1; i <= kBorderWidth; ++i) {
      if (page.Char(left - i, row) != kBorderChar || page.Char(right + i, row) != kBorderChar) {
        return view;
      }
    }
  }
  for (int col = left; col <= right; ++col) {
    if (page.Char(col, kWellRows + 1) != kBorderChar) return view;
  }
  // Every cell of the well is a block or the empty well's stripe.
  const std::uint8_t stripe = page.Attr(left, 1);
  if (stripe != kStripeAttr && stripe != kMonoStripeAttr) return view;
  view.Colour = stripe == kStripeAttr;
  for (int row = 1; row <= kWellRows; ++row) {
    for (int cell = 0; cell < kWellCells; ++cell) {
      const int col = left + 2 * cell;
      const std::uint8_t ch = page.Char(col, row);
      const std::uint8_t attr = page.Attr(col, row);
      // Both halves of a cell must agree, or something lies over it.
      if (page.Char(col + 1, row) != ch || page.Attr(col + 1, row) != attr) return view;
      // Even cells of the empty well show the block character too, so there only the attribute
      // tells a piece's block from the stripe.
      const std::uint8_t empty = cell % 2 == 0 ? kBlockChar : ' ';
      if (ch == empty && attr == stripe) continue;
      if (ch != kBlockChar || !PieceAttr(view.Colour, attr)) return view;
      view.Blocks.Set(row, cell);
      view.Attr[row - 1][cell] = attr;
    }
  }
  view.InPlay = true;

  // Panel origin and offset both count from 1, hence the - 1.
  const int points_col = kPanelLeft + kPointsValueCol - 1;
  view.Level = page.Number(points_col, kPanelTop + kLevelRow - 1, kPointsWidth);
  view.RowsRemoved = page.Number(points_col, kPanelTop + kRowsRow - 1, kPointsWidth);
  const int stats_col = right + kStatsGap + kStatsValueCol - 1;
  view.Total = page.Number(stats_col, kPanelTop + kTotalRow - 1, kStatsWidth + 1);
  for (int kind = 0; kind < kKinds; ++kind) {
    view.Kinds[kind] = page.Number(stats_col, kPanelTop + ShapeTable[StartShapes[kind]].StatRow - 1,
                                   kStatsWidth + 1);
  }
  const int preview_row = kPreviewTop + kPreviewRow - 1;
  view.Preview[0] = PreviewAt(page, view.Colour, kPanelLeft + kPreviewCol - 1, preview_row);
  view.Preview[1] = PreviewAt(page, view.Colour, right + kStatsGap + kPreviewCol - 1, preview_row);
  return view;
}

}  // namespace kamrel::game::partner
