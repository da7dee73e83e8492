// The well as a model: its cells in two buffers, how full each row is, and
// the records of the two pieces that fall in it. It knows nothing of the
// screen; the game draws what the well reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/shape_table.h"

namespace kamrel::game {

inline constexpr int kWellRows = 24;
inline constexpr int kWellCells = 20;    // each two screen columns wide
inline constexpr int kWellColumns = 40;  // screen columns of the well

// Cell values of the well buffers.
inline constexpr std::uint8_t CellEmpty = 0;
inline constexpr std::uint8_t CellLocked = 1;
inline constexpr std::uint8_t CellFalling = 2;

// One of the two falling pieces.
struct PieceSlot {
  std::int8_t Col = 1;  // well column of the left edge, odd, 1..40
  std::int8_t Row = 1;  // well row of the top edge, 1..24
  std::uint8_t Shape = 0;
  std::uint8_t NextShape = 0;
  bool Falling = false;
  bool Dropping = false;
  bool JustSpawned = false;
  std::uint8_t MoveCount = 0;
};

// The column a new piece of `shape` enters the well at, in row 1: about
// the middle of its slot's half, the flat Rot two columns further left.
constexpr int SpawnColumn(int slot, std::uint8_t shape) {
  const int width = (ShapeTable[shape].WidthCols + 1) / 2;
  int col = slot == 0 ? 13 - width + width % 2 : 26 - width + (1 - width % 2);
  if (shape != 1) col += 2;
  return col;
}

// 24 rows of 20 cells, row by row.
using WellBuffer = std::array<std::uint8_t, kWellRows * kWellCells>;

enum class Placement : std::uint8_t {
  Placed,
  BlockedByLocked,  // a locked block in the way
  BlockedByPiece,   // the other falling piece in the way
};

// Full rows removed at once: the rows `Top` to `Bottom` moved down by
// `Count`, so that the `Count` full rows at their foot went and as many
// empty rows opened at the top.
struct RowGroup {
  int Top = 0;
  int Bottom = 0;
  int Count = 0;
};

// What one removal took out of the well, group by group from the top.
class RowRemoval {
 public:
  std::span<const RowGroup> Groups() const { return {groups_.data(), group_count_}; }
  int Total() const { return total_; }
  void Add(const RowGroup& group);

 private:
  // Groups are parted by rows that are not full: at most every other row.
  std::array<RowGroup, (kWellRows + 1) / 2> groups_{};
  std::size_t group_count_ = 0;
  int total_ = 0;
};

// Between two operations every falling piece is marked `CellFalling` in the
// current buffer and counted once per block in `RowFill`; a locked block
// counts twice, so a row is full at 40.
class Well {
 public:
  // The current buffer; the other one is the spare for trial placements.
  const WellBuffer& Grid() const { return well_grid_[cur_grid_]; }
  std::uint8_t CurGrid() const { return cur_grid_; }
  std::uint8_t Cell(int row, int cell) const;
  // Rows 1..24.
  std::uint8_t RowFill(int row) const { return row_fill_[row]; }

  // Empty, with the first buffer current.
  void Clear();

  // Tries a piece taken out before at its place; only a placed piece
  // changes the well (its cells become falling ones).
  Placement TryPlace(const PieceSlot& piece);
  void ClearPieceCells(const PieceSlot& piece);
  void LockPiece(const PieceSlot& piece);
  // A piece shown in the well counts in its rows; one taken out no longer
  // counts and leaves its cells empty.
  void CountRows(std::uint8_t shape, int row);
  void TakeOut(const PieceSlot& piece);
  // Lowers a piece taken out before as far as it fits, its cells left
  // empty; true when it has landed, false when the other piece stopped it.
  bool Drop(PieceSlot& piece);

  bool HasFullRow() const;
  // Removes every full row and brings each falling piece down as far as
  // the blocks around it came, so that the two stay apart as they were.
  RowRemoval RemoveFullRows(std::array<PieceSlot, 2>& slots);

  // Puts a locked block into an empty cell, as a landed piece leaves it.
  void LockCell(int row, int cell);

 private:
  // The top row holding a block; past the bottom row when the well is empty.
  int FirstUsedRow() const;
  // Adds a shape's blocks at `row` to the fill of its rows (sign +1) or
  // takes them away again (sign -1).
  void AddRowFill(std::uint8_t shape, int row, int sign);
  void PutBack(std::array<PieceSlot, 2>& slots, const std::array<int, 2>& carried);
  // Calls `visit(cell)` for each cell of a piece's blocks in a buffer.
  template <typename Visit>
  void ForEachCell(const PieceSlot& piece, std::uint8_t buffer, Visit&& visit);

  std::array<WellBuffer, 2> well_grid_{};
  std::uint8_t cur_grid_ = 0;
  std::array<std::uint8_t, kWellRows + 1> row_fill_{};  // index 1..24
};

}  // namespace kamrel::game
