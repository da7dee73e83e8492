#include "tests/support/well_check.h"

#include <array>
#include <sstream>

#include "game/shape_table.h"
#include "tests/support/screen_dump.h"

namespace kamrel::testing {

using game::CellEmpty;
using game::CellFalling;
using game::CellLocked;
using game::kWellCells;
using game::kWellRows;

bool WaitingForTick(const platform::Platform& machine) {
  return machine.BreakCheck && !machine.DosBreakCheck;
}

std::string CheckWell(const game::Game& game, const platform::Platform& machine,
                      std::array<bool, 2> in_well) {
  const game::GameState& s = game.State;
  const game::WellBuffer& grid = s.WellGrid[s.CurGrid];
  const bool colour = machine.VideoMode() != 7;
  std::ostringstream faults;

  // Which cells the two pieces cover, and with which attribute.
  std::array<std::uint8_t, kWellRows * kWellCells> piece_attr{};
  for (int slot = 0; slot < 2; ++slot) {
    if (!in_well[slot]) continue;
    const game::PieceSlot& piece = s.Slots[slot];
    const game::ShapeRec& shape = game::ShapeTable[piece.Shape];
    if (piece.Col < 1 || piece.Col + shape.WidthCols > game::kWellColumns || piece.Row < 1 ||
        piece.Row + shape.HeightRows > kWellRows || piece.Col % 2 == 0) {
      faults << "slot " << slot << " outside the well at " << int(piece.Col) << ","
             << int(piece.Row) << "\n";
      continue;
    }
    game::ForEachBlock(piece.Shape, [&](int i, int k) {
      const int index = (piece.Row + i - 1) * kWellCells + (piece.Col - 1) / 2 + k;
      if (piece_attr[index] != 0) faults << "the pieces overlap at cell " << index << "\n";
      piece_attr[index] = colour ? shape.Color : 0x0F;
    });
  }

  const std::uint8_t stripe_attr = colour ? 0x08 : 0x07;
  for (int row = 1; row <= kWellRows; ++row) {
    int locked = 0;
    int falling = 0;
    for (int cell = 0; cell < kWellCells; ++cell) {
      const int index = (row - 1) * kWellCells + cell;
      const std::uint8_t value = grid[index];
      locked += value == CellLocked;
      falling += value == CellFalling;
      if ((value == CellFalling) != (piece_attr[index] != 0)) {
        faults << "row " << row << " cell " << cell << " holds " << int(value)
               << (piece_attr[index] ? " under a piece\n" : " outside the pieces\n");
      }
      const int col = s.WellLeft + 2 * cell;
      const std::uint8_t left = CharAt(machine, col, row);
      const std::uint8_t right = CharAt(machine, col + 1, row);
      const std::uint8_t attr = AttributeAt(machine, col, row);
      bool shows;
      if (value == CellEmpty) {
        const std::uint8_t stripe = cell % 2 == 0 ? 0xDB : ' ';
        shows = left == stripe && right == stripe && attr == stripe_attr;
      } else if (value == CellFalling) {
        shows = left == 0xDB && right == 0xDB && attr == piece_attr[index];
      } else {
        shows = left == 0xDB && right == 0xDB && attr != stripe_attr;
      }
      if (!shows) faults << "row " << row << " cell " << cell << " is shown wrongly\n";
    }
    if (s.RowFill[row] != 2 * locked + falling) {
      faults << "row " << row << " counts " << int(s.RowFill[row]) << " but holds " << locked
             << " locked and " << falling << " falling\n";
    }
    if (locked == kWellCells) faults << "row " << row << " is full but was not removed\n";
  }
  return faults.str();
}

}  // namespace kamrel::testing
