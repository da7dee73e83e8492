// The sixteen colours of the text screen and the attribute byte they make:
// the foreground in the low nibble, the background in bits 4 to 6, bit 7
// blink or bright background.
#pragma once

#include <cstdint>

namespace kamrel {

enum class Colour : std::uint8_t {
  Black,
  Blue,
  Green,
  Cyan,
  Red,
  Magenta,
  Brown,
  LightGrey,
  DarkGrey,
  LightBlue,
  LightGreen,
  LightCyan,
  LightRed,
  LightMagenta,
  Yellow,
  White,
};

constexpr std::uint8_t Attr(Colour foreground, Colour background = Colour::Black) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(background) << 4 |
                                   static_cast<std::uint8_t>(foreground));
}

}  // namespace kamrel
