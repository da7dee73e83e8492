// The game's pictures for the desktop, made at build time and drawn as the
// window draws the text screen, by its own page raster and font: the icon
// in the sizes of the hicolor theme, from the title logo's letters in the
// piece colours, and a screenshot of a game under way for the AppStream
// data. Usage:
//   desktop_images ICON_DIR SCREENSHOT
// writes ICON_DIR/<N>x<N>/apps/kamrel.png and SCREENSHOT.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/key_codes.h"
#include "base/vga_colours.h"
#include "game/program.h"
#include "game/title_logo.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/devices/font/vga_font.h"
#include "platform/devices/raster/page_raster.h"
#include "platform/devices/vga_palette.h"
#include "platform/machine/platform.h"
#include "tools/build/png_file.h"

namespace {

using namespace kamrel;
namespace fs = std::filesystem;

// The sizes of the theme; the smaller ones show one letter, which stays
// legible where six would blur.
constexpr std::array<std::size_t, 6> kIconSizes = {16, 32, 48, 64, 128, 256};
constexpr std::size_t kSmallestWithTheName = 48;

// A text page of any size, as the program's video memory holds one.
class Page {
 public:
  Page(std::size_t cols, std::size_t rows) : cols_(cols), rows_(rows), cells_(cols * rows * 2, 0) {}
  void Put(std::size_t col, std::size_t row, std::uint8_t code, Colour colour) {
    const std::size_t at = (row * cols_ + col) * 2;
    cells_[at] = code;
    cells_[at + 1] = Attr(colour);
  }
  // One letter of the title logo, its blocks in `colour`.
  void PutLetter(std::size_t col, std::size_t row, std::size_t letter, Colour colour) {
    for (std::size_t r = 0; r < game::kLogoLetterRows; ++r) {
      const std::string_view line = game::kLogo[game::kLogoLetterLine + r];
      for (std::size_t c = 0; c < game::kLogoLetterWidth; ++c) {
        const auto code = static_cast<std::uint8_t>(line[game::LogoLetterColumn(letter) + c]);
        if (code == game::kLogoBlock) Put(col + c, row + r, code, colour);
      }
    }
  }
  platform::ScreenFrame Frame() const {
    platform::ScreenFrame frame;
    frame.Cells = cells_;
    frame.Cols = static_cast<std::uint8_t>(cols_);
    frame.Rows = static_cast<std::uint8_t>(rows_);
    frame.CursorStart = platform::kCursorOff;
    return frame;
  }

 private:
  std::size_t cols_, rows_;
  std::vector<std::uint8_t> cells_;
};

// The name as two rows of three letters, each in the colour the logo
// shows it in first, in a frame of full blocks in the seventh colour.
Page NamePage() {
  constexpr std::size_t kLetterPitch = game::kLogoLetterWidth + 2;
  constexpr std::size_t kRowPitch = game::kLogoLetterRows + 1;
  constexpr std::size_t kCols = 3 * kLetterPitch + 2, kRows = 2 * kRowPitch + 3;
  Page page(kCols, kRows);
  const Colour frame = game::LogoColour(game::kLogoColours - 1);
  for (std::size_t col = 0; col < kCols; ++col) {
    page.Put(col, 0, game::kLogoBlock, frame);
    page.Put(col, kRows - 1, game::kLogoBlock, frame);
  }
  for (std::size_t row = 1; row < kRows - 1; ++row) {
    page.Put(0, row, game::kLogoBlock, frame);
    page.Put(kCols - 1, row, game::kLogoBlock, frame);
  }
  for (std::size_t letter = 0; letter < game::kLogoLetters; ++letter) {
    page.PutLetter(2 + letter % 3 * kLetterPitch, 2 + letter / 3 * kRowPitch, letter,
                   game::LogoColour(letter));
  }
  return page;
}

// The first letter alone, a column of black on either side.
Page LetterPage() {
  Page page(game::kLogoLetterWidth + 2, game::kLogoLetterRows);
  page.PutLetter(1, 0, 0, game::LogoColour(0));
  return page;
}

// Red, green, blue and alpha a pixel, alpha premultiplied for averaging.
struct Picture {
  std::size_t Width = 0, Height = 0;
  std::vector<float> Rgba;
};

Picture Paint(const platform::VgaFont& font, const platform::ScreenFrame& frame) {
  platform::PageRaster raster(font);
  raster.Paint(frame, true, false);
  Picture picture{
      static_cast<std::size_t>(raster.Width()), static_cast<std::size_t>(raster.Height()), {}};
  for (std::uint8_t colour : raster.Pixels()) {
    const platform::Rgb rgb = platform::kVgaPalette[colour];
    picture.Rgba.insert(picture.Rgba.end(), {static_cast<float>(rgb.R), static_cast<float>(rgb.G),
                                             static_cast<float>(rgb.B), 255.0f});
  }
  return picture;
}

// Centred on a clear square.
Picture Square(const Picture& picture) {
  const std::size_t side = std::max(picture.Width, picture.Height);
  Picture square{side, side, std::vector<float>(side * side * 4, 0.0f)};
  const std::size_t left = (side - picture.Width) / 2, top = (side - picture.Height) / 2;
  for (std::size_t y = 0; y < picture.Height; ++y) {
    const auto row = picture.Rgba.begin() + static_cast<std::ptrdiff_t>(y * picture.Width * 4);
    std::copy(row, row + static_cast<std::ptrdiff_t>(picture.Width * 4),
              square.Rgba.begin() + static_cast<std::ptrdiff_t>(((top + y) * side + left) * 4));
  }
  return square;
}

// Along one axis: `lines` lines of `length` pixels become lines of `to`
// pixels, each the average of the source area it covers. The lines lie one
// after another (`along_rows`) or side by side.
std::vector<float> Shrink(const std::vector<float>& in, std::size_t length, std::size_t lines,
                          std::size_t to, bool along_rows) {
  const auto pixel = [along_rows](std::size_t line, std::size_t at, std::size_t line_length,
                                  std::size_t line_count) {
    return (along_rows ? line * line_length + at : at * line_count + line) * 4;
  };
  std::vector<float> out(to * lines * 4, 0.0f);
  const double step = static_cast<double>(length) / static_cast<double>(to);
  for (std::size_t line = 0; line < lines; ++line) {
    for (std::size_t t = 0; t < to; ++t) {
      const double from = static_cast<double>(t) * step, until = from + step;
      std::array<double, 4> sum{};
      for (auto s = static_cast<std::size_t>(from); s < length && static_cast<double>(s) < until;
           ++s) {
        const double weight =
            std::min(static_cast<double>(s + 1), until) - std::max(static_cast<double>(s), from);
        const std::size_t at = pixel(line, s, length, lines);
        for (std::size_t c = 0; c < 4; ++c) sum[c] += in[at + c] * weight;
      }
      const std::size_t at = pixel(line, t, to, lines);
      for (std::size_t c = 0; c < 4; ++c) out[at + c] = static_cast<float>(sum[c] / step);
    }
  }
  return out;
}

std::uint8_t Byte(float value) {
  return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

std::vector<std::uint8_t> IconPixels(const Picture& square, std::size_t size) {
  const std::vector<float> rows = Shrink(square.Rgba, square.Width, square.Height, size, true);
  const std::vector<float> both = Shrink(rows, square.Height, size, size, false);
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at < both.size(); at += 4) {
    const float alpha = both[at + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      bytes.push_back(alpha > 0.0f ? Byte(both[at + c] * 255.0f / alpha) : 0);
    }
    bytes.push_back(Byte(alpha));
  }
  return bytes;
}

// A game under way on the headless machine, both hands at work and the
// next pieces shown; the page just before Ctrl-Break ends it.
std::optional<std::vector<std::uint8_t>> GamePage(std::string& error) {
  char scratch[] = "/tmp/kamrel-images-XXXXXX";
  if (mkdtemp(scratch) == nullptr) {
    error = "no scratch directory";
    return std::nullopt;
  }
  platform::HeadlessBackend backend;
  platform::ProcessContext context;
  context.WorkingDirectory = scratch;
  context.RandomSeed = 1993;
  backend.Char(500, ' ');
  backend.Char(1000, keys::kEnter);
  backend.Char(1500, 'Z');
  // Each hand moves its piece a few columns, mostly towards its own side,
  // perhaps turns it, and drops it.
  std::uint32_t draw = 12345;
  const auto random = [&draw](unsigned range) {
    draw = draw * 1103515245u + 12345u;
    return (draw >> 16) % range;
  };
  std::int64_t at = 2000;
  for (int piece = 0; piece < 12; ++piece, at += 1400) {
    std::int64_t t = at;
    for (unsigned step = random(6); step > 0; --step) backend.Char(t += 110, random(3) ? 'W' : 'R');
    if (random(2) == 0) backend.Char(t += 110, 'E');
    backend.Char(t += 110, 'A');
    t = at + 700;
    for (unsigned step = random(6); step > 0; --step) backend.Char(t += 110, random(3) ? 'P' : 'I');
    if (random(2) == 0) backend.Char(t += 110, 'O');
    backend.Char(t += 110, 'J');
  }
  std::vector<std::uint8_t> page;
  backend.At(at + 300, [&page](platform::Platform& machine) {
    const platform::ScreenFrame frame = machine.Frame();
    page.assign(frame.Cells.begin(), frame.Cells.end());
  });
  backend.Break(at + 301);
  platform::Platform machine(backend, context);
  try {
    game::RunKamrel(machine);
  } catch (const platform::ProgramEnded&) {
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  if (page.empty()) {
    error = "the game ended before the screenshot";
    return std::nullopt;
  }
  return page;
}

bool WriteIcons(const platform::VgaFont& font, const fs::path& dir) {
  const Picture name = Square(Paint(font, NamePage().Frame()));
  const Picture letter = Square(Paint(font, LetterPage().Frame()));
  for (std::size_t size : kIconSizes) {
    const fs::path folder = dir / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code failure;
    fs::create_directories(folder, failure);
    const std::vector<std::uint8_t> pixels =
        IconPixels(size >= kSmallestWithTheName ? name : letter, size);
    const int side = static_cast<int>(size);
    if (failure || !tools::WritePng((folder / "kamrel.png").string(), side, side, true, pixels)) {
      std::fprintf(stderr, "desktop_images: cannot write %s\n", folder.c_str());
      return false;
    }
  }
  return true;
}

// The window's picture of the page at twice its size, as on a desktop of today.
bool WriteScreenshot(const platform::VgaFont& font, const std::string& path) {
  std::string error;
  const std::optional<std::vector<std::uint8_t>> cells = GamePage(error);
  if (!cells) {
    std::fprintf(stderr, "desktop_images: %s\n", error.c_str());
    return false;
  }
  platform::ScreenFrame frame;
  frame.Cells = *cells;
  frame.CursorStart = platform::kCursorOff;
  platform::PageRaster raster(font);
  raster.Paint(frame, true, false);
  constexpr int kScale = 2;
  const int width = raster.Width() * kScale, height = raster.Height() * kScale;
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t number =
          raster.Pixels()[static_cast<std::size_t>(y / kScale * raster.Width() + x / kScale)];
      const platform::Rgb colour = platform::kVgaPalette[number];
      rgb.insert(rgb.end(), {colour.R, colour.G, colour.B});
    }
  }
  if (!tools::WritePng(path, width, height, false, rgb)) {
    std::fprintf(stderr, "desktop_images: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: desktop_images ICON_DIR SCREENSHOT\n");
    return 2;
  }
  const platform::FontFiles files;
  std::string error;
  const std::optional<platform::VgaFont> font = platform::LoadVgaFont(files, error);
  if (!font) {
    std::fprintf(stderr, "desktop_images: %s\n", error.c_str());
    return 1;
  }
  const bool written = WriteIcons(*font, argv[1]) && WriteScreenshot(*font, argv[2]);
  return written ? 0 : 1;
}
