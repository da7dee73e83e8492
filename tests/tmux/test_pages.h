// Pages that the terminal tests show through the driver and expect back
// from tmux, cell for cell.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kamrel::platform::test_pages {

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;

using Page = std::vector<std::uint8_t>;  // character, attribute, row by row

inline void Put(Page& page, int col, int row, std::uint8_t ch, std::uint8_t attr) {
  const std::size_t at = (static_cast<std::size_t>(row) * kCols + col) * 2;
  page[at] = ch;
  page[at + 1] = attr;
}

inline Page Blank() {
  Page page(kCols * kRows * 2);
  for (std::size_t i = 0; i < page.size(); i += 2) {
    page[i] = 0x20;
    page[i + 1] = 0x07;
  }
  return page;
}

// Every attribute once: 16 rows of 16 cells of 5 characters.
inline Page Attributes() {
  Page page = Blank();
  for (int a = 0; a < 256; ++a) {
    const int row = a / 16, col = a % 16 * 5;
    for (int i = 0; i < 5; ++i) {
      Put(page, col + i, row, static_cast<std::uint8_t>("Kam#\xDB"[i]),
          static_cast<std::uint8_t>(a));
    }
  }
  return page;
}

// Every character once, in two attributes, with its control-code glyphs.
inline Page Glyphs() {
  Page page = Blank();
  for (int c = 0; c < 256; ++c) {
    Put(page, c % 32 * 2, 2 + c / 32, static_cast<std::uint8_t>(c), 0x07);
    Put(page, c % 32 * 2 + 1, 2 + c / 32, static_cast<std::uint8_t>(c), 0x1E);
    Put(page, c % 64, 12 + c / 64, static_cast<std::uint8_t>(c), 0x4F);
  }
  return page;
}

// A whole page of changing characters and colours, different for each seed.
inline Page Noise(std::uint32_t seed) {
  Page page(kCols * kRows * 2);
  for (std::size_t i = 0; i < page.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    page[i] = static_cast<std::uint8_t>(seed >> 24);
  }
  return page;
}

inline Page Text(std::string_view text, int row = 0) {
  Page page = Blank();
  for (std::size_t i = 0; i < text.size() && i < kCols; ++i) {
    Put(page, static_cast<int>(i), row, static_cast<std::uint8_t>(text[i]), 0x1F);
  }
  return page;
}

}  // namespace kamrel::platform::test_pages
