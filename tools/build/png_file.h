// Pictures written as PNG files, for the tools that make the desktop's
// images and for the tests that keep what a window showed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kamrel::tools {

// `pixels` row by row, three bytes a pixel (red, green, blue) or, with
// `alpha`, four. Written whole beside `path` and renamed over it, so a
// failure keeps what was there; false when it could not be written.
bool WritePng(const std::string& path, int width, int height, bool alpha,
              std::span<const std::uint8_t> pixels);

}  // namespace kamrel::tools
