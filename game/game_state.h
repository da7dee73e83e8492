// The game's one state record for the whole run, and the records it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/short_string.h"
#include "base/vga_colours.h"
#include "game/well.h"

namespace kamrel::game {

// One empty row of the well on screen: full blocks in the even cells,
// blanks in the odd ones, the stripes that erasing a piece restores.
inline constexpr std::string_view kEmptyWellRow =
    "\xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  \xDB\xDB  "
    "\xDB\xDB  ";
// Their attribute on colour and on monochrome screens.
inline constexpr std::uint8_t kStripeAttr = Attr(Colour::DarkGrey);
inline constexpr std::uint8_t kMonoStripeAttr = Attr(Colour::LightGrey);
// Pieces on monochrome screens; on colour ones each kind has its own.
inline constexpr std::uint8_t kMonoPieceAttr = Attr(Colour::White);

// Tick length in milliseconds by level; a gravity step lasts two ticks.
inline constexpr std::array<std::uint16_t, 10> SpeedTable = {130, 107, 88, 72, 60,
                                                             49,  40,  33, 27, 23};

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
  game::Well Well;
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
