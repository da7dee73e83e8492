// The seven piece kinds in their 19 orientations.
#pragma once

#include <array>
#include <cstdint>

#include "base/vga_colours.h"

namespace kamrel::game {

inline constexpr int kShapeCount = 19;

// Codes of a shape's cells: no block (skip one cell), a block, end of row.
inline constexpr std::uint8_t kNoBlock = 0;
inline constexpr std::uint8_t kBlock = 1;
inline constexpr std::uint8_t kRowEnd = 2;

struct ShapeRec {
  std::array<std::array<std::uint8_t, 4>, 4> Cells;
  Colour Color;  // on colour screens, on black
  std::uint8_t NextRot;
  std::int8_t RotDX;  // added to column and row when turning away from this orientation
  std::int8_t RotDY;
  std::uint8_t WidthCols;   // screen columns minus 1
  std::uint8_t HeightRows;  // rows minus 1
  std::array<std::uint8_t, 4> RowCells;
  std::uint8_t StatRow;  // the kind's line in the statistics panel
};

// clang-format off
inline constexpr std::array<ShapeRec, kShapeCount> ShapeTable = {{
    {{{{1, 1, 2, 0}, {1, 1, 2, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, Colour::LightBlue,  0,  0,  0, 3, 1, {2, 2, 0, 0}, 2},  // Blau
    {{{{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, Colour::Red,  2, +4, -1, 7, 0, {4, 0, 0, 0}, 3},  // Rot
    {{{{1, 2, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 0}, {1, 2, 0, 0}}}, Colour::Red,  1, -4, +1, 1, 3, {1, 1, 1, 1}, 3},
    {{{{0, 1, 1, 2}, {1, 1, 2, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, Colour::LightGreen,  4, +2, -1, 5, 1, {2, 2, 0, 0}, 4},  // Grün
    {{{{1, 2, 0, 0}, {1, 1, 2, 0}, {0, 1, 2, 0}, {0, 0, 0, 0}}}, Colour::LightGreen,  3, -2, +1, 3, 2, {1, 2, 1, 0}, 4},
    {{{{1, 1, 2, 0}, {0, 1, 1, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, Colour::LightCyan,  6, +2, -1, 5, 1, {2, 2, 0, 0}, 5},  // Türkis
    {{{{0, 1, 2, 0}, {1, 1, 2, 0}, {1, 2, 0, 0}, {0, 0, 0, 0}}}, Colour::LightCyan,  5, -2, +1, 3, 2, {1, 2, 1, 0}, 5},
    {{{{1, 1, 1, 2}, {1, 2, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, Colour::White,  8,  0,  0, 5, 1, {3, 1, 0, 0}, 6},  // Weiß
    {{{{1, 2, 0, 0}, {1, 2, 0, 0}, {1, 1, 2, 0}, {0, 0, 0, 0}}}, Colour::White,  9,  0,  0, 3, 2, {1, 1, 2, 0}, 6},
    {{{{0, 0, 1, 2}, {1, 1, 1, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, Colour::White, 10,  0,  0, 5, 1, {1, 3, 0, 0}, 6},
    {{{{1, 1, 2, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 0, 0, 0}}}, Colour::White,  7,  0,  0, 3, 2, {2, 1, 1, 0}, 6},
    {{{{1, 1, 1, 2}, {0, 0, 1, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, Colour::Magenta, 12,  0,  0, 5, 1, {3, 1, 0, 0}, 7},  // Lila
    {{{{1, 1, 2, 0}, {1, 2, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}}, Colour::Magenta, 13,  0,  0, 3, 2, {2, 1, 1, 0}, 7},
    {{{{1, 2, 0, 0}, {1, 1, 1, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, Colour::Magenta, 14,  0,  0, 5, 1, {1, 3, 0, 0}, 7},
    {{{{0, 1, 2, 0}, {0, 1, 2, 0}, {1, 1, 2, 0}, {0, 0, 0, 0}}}, Colour::Magenta, 11,  0,  0, 3, 2, {1, 1, 2, 0}, 7},
    {{{{0, 1, 2, 0}, {1, 1, 1, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, Colour::Brown, 16, +2,  0, 5, 1, {1, 3, 0, 0}, 8},  // Braun
    {{{{0, 1, 2, 0}, {1, 1, 2, 0}, {0, 1, 2, 0}, {0, 0, 0, 0}}}, Colour::Brown, 17, -2, +1, 3, 2, {1, 2, 1, 0}, 8},
    {{{{1, 1, 1, 2}, {0, 1, 2, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, Colour::Brown, 18, +2, -1, 5, 1, {3, 1, 0, 0}, 8},
    {{{{1, 2, 0, 0}, {1, 1, 2, 0}, {1, 2, 0, 0}, {0, 0, 0, 0}}}, Colour::Brown, 15, -2,  0, 3, 2, {1, 2, 1, 0}, 8},
}};
// clang-format on

// The orientation in which each kind enters the well.
inline constexpr std::array<std::uint8_t, 7> StartShapes = {0, 1, 3, 5, 7, 11, 15};

// Calls `visit(i, k, code)` for the codes of row i of a shape as they are
// scanned: up to its width, at most four, a row end stops the row.
template <typename Visit>
constexpr void ScanShape(std::uint8_t shape, Visit&& visit) {
  const ShapeRec& rec = ShapeTable[shape];
  for (int i = 0; i <= rec.HeightRows; ++i) {
    for (int k = 0; k <= rec.WidthCols && k < 4; ++k) {
      const std::uint8_t code = rec.Cells[i][k];
      if (code == kRowEnd) break;
      visit(i, k, code);
    }
  }
}

// Calls `visit(i, k)` for every block of a shape.
template <typename Visit>
constexpr void ForEachBlock(std::uint8_t shape, Visit&& visit) {
  ScanShape(shape, [&](int i, int k, std::uint8_t code) {
    if (code == kBlock) visit(i, k);
  });
}

}  // namespace kamrel::game
