// The window's pixels of a page the browser painted: the cells, cursor and
// blink of kamrel_painted_page (platform/backends/web/web_backend.cpp) in, the page
// raster's pixels with the fonts the window reads out, as RGBA. The browser
// tests compare the canvas with it.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/devices/font/vga_font.h"
#include "platform/devices/raster/page_raster.h"
#include "platform/devices/vga_palette.h"
#include "platform/host/file_bytes.h"

int main(int argc, char** argv) {
  using namespace kamrel::platform;
  if (argc != 3) {
    std::fprintf(stderr, "usage: raster_page PAGE RGBA\n");
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kCells = 80 * 25 * 2;
  if (!ReadFileBytes(argv[1], bytes) || bytes.size() != kCells + 10) {
    std::fprintf(stderr, "raster_page: %s is no painted page\n", argv[1]);
    return 1;
  }
  std::string error;
  const std::optional<VgaFont> font = LoadVgaFont(FontFiles{}, error);
  if (!font) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::uint8_t* tail = bytes.data() + kCells;
  ScreenFrame frame;
  frame.Cells = std::span<const std::uint8_t>(bytes.data(), kCells);
  frame.Cols = tail[0];
  frame.Rows = tail[1];
  frame.CursorCol = tail[2];
  frame.CursorRow = tail[3];
  frame.CursorStart = tail[4];
  frame.CursorEnd = tail[5];
  frame.CellBottom = tail[6];
  frame.Blink = tail[7] != 0;
  PageRaster raster(*font);
  raster.Paint(frame, tail[8] != 0, tail[9] != 0);
  std::string rgba;
  for (const std::uint8_t pixel : raster.Pixels()) {
    const Rgb& colour = kVgaPalette[pixel];
    rgba += {static_cast<char>(colour.R), static_cast<char>(colour.G), static_cast<char>(colour.B),
             '\xFF'};
  }
  if (!WriteFileBytes(argv[2], rgba)) {
    std::fprintf(stderr, "raster_page: %s not written\n", argv[2]);
    return 1;
  }
  return 0;
}
