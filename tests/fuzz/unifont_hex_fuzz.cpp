// Unifont's hex reader of the window on any text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/devices/font/vga_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kamrel::platform::GlyphMap glyphs;
  std::string error;
  kamrel::platform::ReadUnifontHex(std::string_view(reinterpret_cast<const char*>(data), size),
                                   "fuzz", {U'☺', U'♥', U'⌂', U'A', 0x10FFFF}, glyphs, error);
  return 0;
}
