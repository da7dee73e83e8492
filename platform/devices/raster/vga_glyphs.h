// The character set of the VGA text screen: a glyph of 8 × 16 dots for
// each of the 256 codes of page 437.
#pragma once

#include <array>
#include <cstdint>

namespace kamrel::platform {

// Row by row from the top, the leftmost dot in the high bit.
using Glyph = std::array<std::uint8_t, 16>;

struct VgaFont {
  std::array<Glyph, 256> Glyphs{};
};

}  // namespace kamrel::platform
