// What a player sees of the game on the page at one moment: the well's
// blocks and their colours, the counters of the panels, the preview. The
// one place that reads the game screen back, by the game's own layout.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "game/partner/board.h"

namespace kamrel::game::partner {

inline constexpr int kKinds = static_cast<int>(StartShapes.size());
inline constexpr int kUnread = -1;

struct PageView {
  // The game screen with nothing over the well: a game may be under way.
  bool InPlay = false;
  // The kinds have colours of their own (false: a monochrome screen).
  bool Colour = true;
  Board Blocks;
  // The attribute of each cell's block, 0 for an empty cell.
  std::array<std::array<std::uint8_t, kWellCells>, kWellRows> Attr{};
  int Total = kUnread;  // pieces that have entered the well ("Σ")
  std::array<int, kKinds> Kinds{};
  int RowsRemoved = kUnread;  // "Balken"
  int Level = kUnread;        // "S-Grad"
  // The start orientation shown in each slot's preview panel, or kUnread.
  std::array<int, 2> Preview{kUnread, kUnread};
};

// `cells`: the page, (character, attribute) row by row, `cols` × `rows`.
PageView ReadPage(std::span<const std::uint8_t> cells, int cols, int rows);

// Whether the block of kind `kind` may show as attribute `attr`.
bool KindShows(const PageView& view, int kind, std::uint8_t attr);

}  // namespace kamrel::game::partner
