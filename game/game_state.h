// The game's one state record for the whole run, and the records it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/short_string.h"

namespace kamrel::game {

inline constexpr int kWellRows = 24;
inline constexpr int kWellCells = 20;    // each two screen columns wide
inline constexpr int kWellColumns = 40;  // screen columns of the well
inline constexpr int kShapeCount = 19;

// One empty row of the well on screen: full blocks in the even cells,
// blanks in the odd ones, the stripes that erasing a piece restores.
inline constexpr std::string_view kEmptyWellRow =
    "\xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  "
    "\xDB\xDB  ";

// Cell values of the well buffers.
inline constexpr std::uint8_t CellEmpty = 0;
inline constexpr std::uint8_t CellLocked = 1;
inline constexpr std::uint8_t CellFalling = 2;

// Tick length in milliseconds by level; a gravity step lasts two ticks.
inline constexpr std::array<std::uint16_t, 10> SpeedTable = {130, 107, 88, 72, 60,
                                                             49,  40,  33, 27, 23};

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

// 24 rows of 20 cells, row by row.
using WellBuffer = std::array<std::uint8_t, kWellRows * kWellCells>;

struct GameState {
  std::uint8_t Level = 0;
  std::uint8_t StartLevel = 0;
  std::uint16_t Score = 0;
  std::uint16_t Bonus = 0;
  std::uint16_t RowsRemoved = 0;
  std::uint16_t TotalPieces = 0;
  std::array<std::uint16_t, kShapeCount> PieceStat{};
  std::array<std::array<std::uint8_t, kShapeCount>, 2> RunCount{};
  std::array<PieceSlot, 2> Slots{};
  std::array<WellBuffer, 2> WellGrid{};
  std::uint8_t CurGrid = 0;
  std::array<std::uint8_t, kWellRows + 1> RowFill{};  // index 1..24
  std::uint8_t WellLeft = 21;
  std::uint8_t WellRight = 60;
  bool PreviewOn = false;
  bool PreviewUsed = false;
  bool DropScored = false;
  bool RowCounting = true;
  bool EscPressed = false;
  bool SkipHighScores = false;
  std::uint8_t StepTicks = 1;
  std::array<std::uint8_t, 2> MarqueePos{1, 1};
  std::array<std::uint8_t, 2> MarqueeFirst{1, 4};

  // Options kept from game to game.
  ShortString<10> PlayerName;
  bool DropSound = false;
  bool MusicOff = false;
  bool MarqueeOn = true;
};

}  // namespace kamrel::game
