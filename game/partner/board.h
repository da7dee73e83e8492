// The well as the partner thinks about it: each row a mask of its 20
// cells, and pieces placed in it by the game's own shapes and rules.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "game/shape_table.h"
#include "game/well.h"

namespace kamrel::game::partner {

inline constexpr std::uint32_t kRowMask = (1u << kWellCells) - 1;

// The blocks of a row mask. By hand rather than std::popcount, which
// without a target's population count instruction is a call into the
// compiler's runtime: the evaluation counts a lot.
constexpr int Blocks(std::uint32_t row) {
  row = row - ((row >> 1) & 0x55555555u);
  row = (row & 0x33333333u) + ((row >> 2) & 0x33333333u);
  return static_cast<int>((((row + (row >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// Where a piece stands, as the game keeps a slot: the well column of its
// left edge (odd, 1..39), the well row of its top (1..24), its orientation.
struct Placement {
  std::uint8_t Shape = 0;
  std::int8_t Col = 1;
  std::int8_t Row = 1;
  bool operator==(const Placement&) const = default;
};

constexpr int CellOf(int col) { return (col - 1) / 2; }
constexpr int ColOf(int cell) { return 2 * cell + 1; }

// A shape's blocks, a mask for each of its rows with its left edge at cell 0.
struct ShapeMask {
  std::array<std::uint32_t, 4> Rows{};
  int Height = 0;  // rows
  int Width = 0;   // cells
};

constexpr std::array<ShapeMask, kShapeCount> MakeShapeMasks() {
  std::array<ShapeMask, kShapeCount> masks{};
  for (int shape = 0; shape < kShapeCount; ++shape) {
    ShapeMask& mask = masks[shape];
    ForEachBlock(static_cast<std::uint8_t>(shape), [&](int i, int k) { mask.Rows[i] |= 1u << k; });
    mask.Height = ShapeTable[shape].HeightRows + 1;
    mask.Width = (ShapeTable[shape].WidthCols + 1) / 2;
  }
  return masks;
}
inline constexpr std::array<ShapeMask, kShapeCount> kShapeMasks = MakeShapeMasks();

// The kind of an orientation: its index in StartShapes.
constexpr int KindOf(std::uint8_t shape) {
  for (int kind = 0; kind < static_cast<int>(StartShapes.size()); ++kind) {
    std::uint8_t s = StartShapes[kind];
    do {
      if (s == shape) return kind;
      s = ShapeTable[s].NextRot;
    } while (s != StartShapes[kind]);
  }
  return -1;
}

// Rows 1..24 of the well, index 0 the top one; bit b is cell b.
struct Board {
  std::array<std::uint32_t, kWellRows> Rows{};

  bool Cell(int row, int cell) const { return (Rows[row - 1] >> cell) & 1u; }
  void Set(int row, int cell) { Rows[row - 1] |= 1u << cell; }
  bool operator==(const Board&) const = default;
  Board operator|(const Board& other) const {
    Board both = *this;
    for (int r = 0; r < kWellRows; ++r) both.Rows[r] |= other.Rows[r];
    return both;
  }
  int Count() const {
    int n = 0;
    for (const std::uint32_t row : Rows) n += Blocks(row);
    return n;
  }
};

// Inside the well, as the game's bounds checks have it.
constexpr bool InWell(const Placement& p) {
  const ShapeRec& rec = ShapeTable[p.Shape];
  return p.Col >= 1 && p.Col + rec.WidthCols <= kWellColumns && p.Row >= 1 &&
         p.Row + rec.HeightRows <= kWellRows;
}

// The mask of a piece's blocks in row `row` of the well (0 where it has none).
inline std::uint32_t RowBlocks(const Placement& p, int row) {
  const int i = row - p.Row;
  if (i < 0 || i >= kShapeMasks[p.Shape].Height) return 0;
  return kShapeMasks[p.Shape].Rows[i] << CellOf(p.Col);
}

// Whether a piece inside the well overlaps anything of `board`.
inline bool Overlaps(const Board& board, const Placement& p) {
  const ShapeMask& mask = kShapeMasks[p.Shape];
  const int cell = CellOf(p.Col);
  for (int i = 0; i < mask.Height; ++i) {
    if (board.Rows[p.Row - 1 + i] & (mask.Rows[i] << cell)) return true;
  }
  return false;
}

inline bool Fits(const Board& board, const Placement& p) {
  return InWell(p) && !Overlaps(board, p);
}

inline void Put(Board& board, const Placement& p) {
  const ShapeMask& mask = kShapeMasks[p.Shape];
  const int cell = CellOf(p.Col);
  for (int i = 0; i < mask.Height; ++i) board.Rows[p.Row - 1 + i] |= mask.Rows[i] << cell;
}

inline Board BlocksOf(const Placement& p) {
  Board board;
  Put(board, p);
  return board;
}

// Whether every block of a piece is set in `board`.
inline bool Covers(const Board& board, const Placement& p) {
  if (!InWell(p)) return false;
  const ShapeMask& mask = kShapeMasks[p.Shape];
  const int cell = CellOf(p.Col);
  for (int i = 0; i < mask.Height; ++i) {
    const std::uint32_t blocks = mask.Rows[i] << cell;
    if ((board.Rows[p.Row - 1 + i] & blocks) != blocks) return false;
  }
  return true;
}

// The lowest row a piece comes to from where it is, falling straight down
// through what is free of `board`.
inline int LandingRow(const Board& board, Placement p) {
  while (p.Row + ShapeTable[p.Shape].HeightRows < kWellRows) {
    ++p.Row;
    if (Overlaps(board, p)) return p.Row - 1;
  }
  return p.Row;
}

// Removes the full rows as the game does, the rows above coming down;
// returns how many went and, in `gone`, which (bit r - 1 for row r).
inline int ClearFullRows(Board& board, std::uint32_t* gone = nullptr) {
  int kept = kWellRows;
  int removed = 0;
  std::uint32_t which = 0;
  std::array<std::uint32_t, kWellRows> rows{};
  for (int r = kWellRows - 1; r >= 0; --r) {
    if (board.Rows[r] == kRowMask) {
      ++removed;
      which |= 1u << r;
    } else {
      rows[--kept] = board.Rows[r];
    }
  }
  board.Rows = rows;
  if (gone != nullptr) *gone = which;
  return removed;
}

}  // namespace kamrel::game::partner
