// The title's logo: the program's name in block letters of full blocks,
// eight rows high, in a frame of full blocks; shown on rows 3 to 16 of the
// title in the colours of the pieces, and drawn into the program's icon.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/cp437.h"
#include "base/vga_colours.h"
#include "game/shape_table.h"

namespace kamrel::game {

// Each line ends with a line feed, which moves the writer to the next row.
inline constexpr std::array<std::string_view, 14> kLogo = [] {
  using namespace kamrel::literals;
  return std::array<std::string_view, 14>{
      "   ██████████████████████████████████████████████████████████████████████████\n"_cp,
      "  █                                                                          █\n"_cp,
      "  █                                                                          █\n"_cp,
      "  █  ██      ██    ██████    ██      ██  █████████   ██████████  ██          █\n"_cp,
      "  █  ██    ██    ████  ████  ████  ████  ██      ██  ██          ██          █\n"_cp,
      "  █  ██  ██      ██      ██  ██████████  ██      ██  ██          ██          █\n"_cp,
      "  █  ████        ██      ██  ██  ██  ██  █████████   ████████    ██          █\n"_cp,
      "  █  ████        ██████████  ██      ██  ██   ██     ██          ██          █\n"_cp,
      "  █  ██  ██      ██      ██  ██      ██  ██    ██    ██          ██          █\n"_cp,
      "  █  ██    ██    ██      ██  ██      ██  ██     ██   ██          ██          █\n"_cp,
      "  █  ██      ██  ██      ██  ██      ██  ██      ██  ██████████  ██████████  █\n"_cp,
      "  █                                                                          █\n"_cp,
      "  █                                                                          █\n"_cp,
      "   ██████████████████████████████████████████████████████████████████████████\n"_cp,
  };
}();

// What the frame and the letters are drawn with: the full block.
inline constexpr std::uint8_t kLogoBlock = 0xDB;

// Where the letters stand in it: the lines of their rows, and the columns
// of each letter.
inline constexpr std::size_t kLogoLetterLine = 3;
inline constexpr std::size_t kLogoLetterRows = 8;
inline constexpr std::size_t kLogoLetters = 6;
inline constexpr std::size_t kLogoLetterWidth = 10;
constexpr std::size_t LogoLetterColumn(std::size_t letter) { return 5 + 12 * letter; }

// The logo's colours, one after another: those of the seven piece kinds.
inline constexpr std::size_t kLogoColours = StartShapes.size();
constexpr Colour LogoColour(std::size_t i) { return ShapeTable[StartShapes[i]].Color; }

}  // namespace kamrel::game
