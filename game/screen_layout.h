// Where the game screen's parts stand: the well, and the places of the
// values in the panels beside it. The game draws by these, and a reader of
// the page (a computer partner) finds the values by them.
#pragma once

#include <cstdint>

#include "game/well.h"

namespace kamrel::game {

// The well's first screen column (1-based): the well in the middle.
constexpr std::uint8_t WellLeftFor(std::uint8_t screen_cols) {
  return static_cast<std::uint8_t>((screen_cols - kWellColumns) / 2 + 1);
}
// The well takes screen rows 1 to kWellRows; the border runs two columns
// wide on either side and along the row below.
inline constexpr std::uint8_t kBorderChar = 0xB0;  // ░
inline constexpr int kBorderWidth = 2;

// A piece's block and a stripe of the empty well, as the page shows them.
inline constexpr std::uint8_t kBlockChar = 0xDB;  // █

// The points panel's inner window begins at this screen cell (1-based);
// its values stand right-aligned in kPointsWidth from kPointsValueCol.
inline constexpr std::uint8_t kPanelLeft = 2;
inline constexpr std::uint8_t kPanelTop = 2;
inline constexpr std::uint8_t kPointsValueCol = 10;
inline constexpr std::uint8_t kPointsWidth = 5;
inline constexpr std::uint8_t kLevelRow = 2;
inline constexpr std::uint8_t kRowsRow = 3;
inline constexpr std::uint8_t kScoreRow = 4;
inline constexpr std::uint8_t kBonusRow = 5;

// The statistics panel's inner window begins kStatsGap columns right of
// the well, at row kPanelTop; each kind's count stands at its StatRow, the
// total at kTotalRow, right-aligned in kStatsWidth from kStatsValueCol.
inline constexpr std::uint8_t kStatsGap = 4;
inline constexpr std::uint8_t kStatsValueCol = 11;
inline constexpr std::uint8_t kStatsWidth = 4;
inline constexpr std::uint8_t kTotalRow = 10;

// The preview panels' inner windows begin at kPreviewTop, the left one at
// kPanelLeft, the right one kStatsGap columns right of the well; the next
// piece is drawn at (kPreviewCol, kPreviewRow) inside.
inline constexpr std::uint8_t kPreviewTop = 19;
inline constexpr std::uint8_t kPreviewCol = 5;
inline constexpr std::uint8_t kPreviewRow = 3;

}  // namespace kamrel::game
