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

namespace {

// The shape of the piece covering each cell, kShapeCount where none does.
using Coverage = std::array<std::uint8_t, kWellRows * kWellCells>;

Coverage CoverPieces(const std::array<game::PieceSlot, 2>& slots, std::array<bool, 2> in_well,
                     std::ostringstream& faults) {
  Coverage cover;
  cover.fill(game::kShapeCount);
  for (int slot = 0; slot < 2; ++slot) {
    if (!in_well[slot]) continue;
    const game::PieceSlot& piece = slots[slot];
    const game::ShapeRec& shape = game::ShapeTable[piece.Shape];
    if (piece.Col < 1 || piece.Col + shape.WidthCols > game::kWellColumns || piece.Row < 1 ||
        piece.Row + shape.HeightRows > kWellRows || piece.Col % 2 == 0) {
      faults << "slot " << slot << " outside the well at " << int(piece.Col) << ","
             << int(piece.Row) << "\n";
      continue;
    }
    game::ForEachBlock(piece.Shape, [&](int i, int k) {
      const int index = (piece.Row + i - 1) * kWellCells + (piece.Col - 1) / 2 + k;
      if (cover[index] != game::kShapeCount)
        faults << "the pieces overlap at cell " << index << "\n";
      cover[index] = piece.Shape;
    });
  }
  return cover;
}

void CheckModel(const game::Well& well, const Coverage& cover, std::ostringstream& faults) {
  for (int row = 1; row <= kWellRows; ++row) {
    int locked = 0;
    int falling = 0;
    for (int cell = 0; cell < kWellCells; ++cell) {
      const std::uint8_t value = well.Cell(row, cell);
      const bool covered = cover[(row - 1) * kWellCells + cell] != game::kShapeCount;
      locked += value == CellLocked;
      falling += value == CellFalling;
      if ((value == CellFalling) != covered) {
        faults << "row " << row << " cell " << cell << " holds " << int(value)
               << (covered ? " under a piece\n" : " outside the pieces\n");
      }
    }
    if (well.RowFill(row) != 2 * locked + falling) {
      faults << "row " << row << " counts " << int(well.RowFill(row)) << " but holds " << locked
             << " locked and " << falling << " falling\n";
    }
    if (locked == kWellCells) faults << "row " << row << " is full but was not removed\n";
  }
}

void CheckPage(const game::Game& game, const platform::Platform& machine, const Coverage& cover,
               std::ostringstream& faults) {
  const game::Well& well = game.State.Well;
  const bool colour = machine.VideoMode() != 7;
  const std::uint8_t stripe_attr = colour ? 0x08 : 0x07;
  for (int row = 1; row <= kWellRows; ++row) {
    for (int cell = 0; cell < kWellCells; ++cell) {
      const std::uint8_t value = well.Cell(row, cell);
      const std::uint8_t shape = cover[(row - 1) * kWellCells + cell];
      const int col = game.State.WellLeft + 2 * cell;
      const std::uint8_t left = CharAt(machine, col, row);
      const std::uint8_t right = CharAt(machine, col + 1, row);
      const std::uint8_t attr = AttributeAt(machine, col, row);
      bool shows;
      if (value == CellEmpty) {
        const std::uint8_t stripe = cell % 2 == 0 ? 0xDB : ' ';
        shows = left == stripe && right == stripe && attr == stripe_attr;
      } else if (value == CellFalling && shape != game::kShapeCount) {
        const std::uint8_t piece_attr =
            colour ? Attr(game::ShapeTable[shape].Color) : game::kMonoPieceAttr;
        shows = left == 0xDB && right == 0xDB && attr == piece_attr;
      } else {
        shows = left == 0xDB && right == 0xDB && attr != stripe_attr;
      }
      if (!shows) faults << "row " << row << " cell " << cell << " is shown wrongly\n";
    }
  }
}

}  // namespace

bool WaitingForTick(const platform::Platform& machine) {
  return machine.BreakCheck && !machine.DosBreakCheck;
}

std::string CheckWellModel(const game::Well& well, const std::array<game::PieceSlot, 2>& slots,
                           std::array<bool, 2> in_well) {
  std::ostringstream faults;
  CheckModel(well, CoverPieces(slots, in_well, faults), faults);
  return faults.str();
}

std::string CheckWell(const game::Game& game, const platform::Platform& machine,
                      std::array<bool, 2> in_well) {
  std::ostringstream faults;
  const Coverage cover = CoverPieces(game.State.Slots, in_well, faults);
  CheckModel(game.State.Well, cover, faults);
  CheckPage(game, machine, cover, faults);
  return faults.str();
}

}  // namespace kamrel::testing
