// The VGA's glyphs, read from the system's font files when the page was
// built (by kamrel_font_baker): the page needs no font file of its own.
#pragma once

#include "platform/devices/raster/vga_glyphs.h"

namespace kamrel::platform {

const VgaFont& BakedVgaFont();

}  // namespace kamrel::platform
