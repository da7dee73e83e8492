// The console-font reader of the window on any bytes: a PSF font of either
// version, gzipped or not, or anything else.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/devices/font/vga_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kamrel::platform::GlyphMap glyphs;
  std::string error;
  kamrel::platform::ReadConsoleFont(std::span<const std::uint8_t>(data, size), "fuzz", glyphs,
                                    error);
  return 0;
}
