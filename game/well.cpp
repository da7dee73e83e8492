#include "game/well.h"

#include <algorithm>

namespace kamrel::game {

namespace {

constexpr std::uint8_t kFullRow = 2 * kWellCells;

int CellIndex(int row, int cell) { return (row - 1) * kWellCells + cell; }

}  // namespace

void RowRemoval::Add(const RowGroup& group) {
  groups_[group_count_++] = group;
  total_ += group.Count;
}

template <typename Visit>
void Well::ForEachCell(const PieceSlot& piece, std::uint8_t buffer, Visit&& visit) {
  ForEachBlock(piece.Shape, [&](int i, int k) {
    visit(well_grid_[buffer][CellIndex(piece.Row + i, (piece.Col - 1) / 2 + k)]);
  });
}

std::uint8_t Well::Cell(int row, int cell) const { return Grid()[CellIndex(row, cell)]; }

void Well::Clear() { *this = Well{}; }

Placement Well::TryPlace(const PieceSlot& piece) {
  const auto spare = static_cast<std::uint8_t>(1 - cur_grid_);
  well_grid_[spare] = well_grid_[cur_grid_];
  Placement result = Placement::Placed;
  ForEachCell(piece, spare, [&](std::uint8_t& cell) {
    if (result != Placement::Placed) return;
    if (cell == CellEmpty) {
      cell = CellFalling;
    } else {
      result = cell == CellLocked ? Placement::BlockedByLocked : Placement::BlockedByPiece;
    }
  });
  if (result == Placement::Placed) cur_grid_ = spare;
  return result;
}

void Well::ClearPieceCells(const PieceSlot& piece) {
  ForEachCell(piece, cur_grid_, [](std::uint8_t& cell) { cell = CellEmpty; });
}

void Well::LockPiece(const PieceSlot& piece) {
  // The blocks counted once while falling count twice once locked.
  CountRows(piece.Shape, piece.Row);
  ForEachCell(piece, cur_grid_, [](std::uint8_t& cell) { cell = CellLocked; });
}

void Well::AddRowFill(std::uint8_t shape, int row, int sign) {
  const ShapeRec& rec = ShapeTable[shape];
  for (int i = 0; i <= rec.HeightRows; ++i) {
    row_fill_[row + i] = static_cast<std::uint8_t>(row_fill_[row + i] + sign * rec.RowCells[i]);
  }
}

void Well::CountRows(std::uint8_t shape, int row) { AddRowFill(shape, row, +1); }

void Well::TakeOut(const PieceSlot& piece) {
  AddRowFill(piece.Shape, piece.Row, -1);
  ClearPieceCells(piece);
}

bool Well::Drop(PieceSlot& piece) {
  const int bottom = kWellRows - ShapeTable[piece.Shape].HeightRows;
  Placement result = Placement::Placed;
  while (piece.Row < bottom && result == Placement::Placed) {
    ++piece.Row;
    result = TryPlace(piece);
    if (result == Placement::Placed) ClearPieceCells(piece);
  }
  if (result != Placement::Placed) --piece.Row;
  return result == Placement::BlockedByLocked || piece.Row == bottom;
}

bool Well::HasFullRow() const {
  return std::find(row_fill_.begin() + 1, row_fill_.end(), kFullRow) != row_fill_.end();
}

int Well::FirstUsedRow() const {
  int row = 1;
  while (row <= kWellRows && row_fill_[row] == 0) ++row;
  return row;
}

RowRemoval Well::RemoveFullRows(std::array<PieceSlot, 2>& slots) {
  RowRemoval removed;
  if (!HasFullRow()) return removed;
  for (const PieceSlot& piece : slots) {
    if (piece.Falling) TakeOut(piece);
  }
  WellBuffer& grid = well_grid_[cur_grid_];
  auto& fill = row_fill_;
  // How far each falling piece comes down with the rows around it.
  std::array<int, 2> carried{0, 0};
  int top = FirstUsedRow();
  int r = top;
  while (r <= kWellRows) {
    if (fill[r] != kFullRow) {
      ++r;
      continue;
    }
    int n = 0;
    while (r + n <= kWellRows && fill[r + n] == kFullRow) ++n;
    const int e = r + n;
    for (int slot = 0; slot < 2; ++slot) {
      const PieceSlot& piece = slots[slot];
      const int bottom = piece.Row + carried[slot] + ShapeTable[piece.Shape].HeightRows;
      if (piece.Falling && bottom >= top && bottom < r) carried[slot] += n;
    }
    removed.Add({top, e - 1, n});

    // Rows top .. r-1 move down by n; n empty rows open at the top.
    const auto row_start = [&](int row) { return grid.begin() + (row - 1) * kWellCells; };
    std::copy_backward(row_start(top), row_start(r), row_start(e));
    std::fill(row_start(top), row_start(top + n), CellEmpty);
    std::copy_backward(fill.begin() + top, fill.begin() + r, fill.begin() + e);
    std::fill(fill.begin() + top, fill.begin() + top + n, 0);

    top += n;
    r = e;
  }
  PutBack(slots, carried);
  return removed;
}

void Well::PutBack(std::array<PieceSlot, 2>& slots, const std::array<int, 2>& carried) {
  std::array<int, 2> moved{0, 0};
  const auto place = [&](int slot, int down) {
    PieceSlot& piece = slots[slot];
    piece.Row = static_cast<std::int8_t>(piece.Row + down - moved[slot]);
    moved[slot] = down;
    return TryPlace(piece);
  };
  if (slots[0].Falling) place(0, carried[0]);
  if (slots[1].Falling && place(1, carried[1]) == Placement::BlockedByPiece) {
    // The pieces met because only one of them came down: both come down as
    // far, which keeps them apart as they were.
    const int down = std::max(carried[0], carried[1]);
    if (moved[0] < down) {
      ClearPieceCells(slots[0]);
      place(0, down);
    }
    place(1, down);
  }
  for (const PieceSlot& piece : slots) {
    if (piece.Falling) CountRows(piece.Shape, piece.Row);
  }
}

void Well::LockCell(int row, int cell) {
  well_grid_[cur_grid_][CellIndex(row, cell)] = CellLocked;
  row_fill_[row] = static_cast<std::uint8_t>(row_fill_[row] + 2);
}

}  // namespace kamrel::game
