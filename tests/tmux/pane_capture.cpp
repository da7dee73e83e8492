/*
 * Turns a tmux screen capture into a grid of styled cells and compares it with a page of VGA
 * character and attribute bytes. Difference parses the capture, walks the page row by row and
 * stops at the first mismatch. Both sides meet as strings: ParseCapture writes colours in the
 * notation that Expected builds from a VGA index, so a format changed in one must change in the
 * other.
 */
#include "tests/tmux/pane_capture.h"

#include <array>
#include <cstdio>

#include "base/cp437.h"
#include "tests/support/vga_palette.h"

namespace kamrel::platform::testing {

using kamrel::testing::kAnsiToVga;
using kamrel::testing::kVga;

std::vector<std::vector<Shown>> ParseCapture(const std::string& text) {
  // One row exists from the start, so text that ends in a newline leaves an empty last row.
  std::vector<std::vector<Shown>> rows(1);
  // The style runs on across newlines, since only an SGR sequence changes it. Its Glyph stays
  // empty; just the copies get one.
  Shown state;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    if (b == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      const std::size_t end = text.find_first_of("m", i + 2);
      std::vector<int> params;
      std::string number;
      // The final 'm' is included so that the last number is stored too: "1;31m" gives 1 and 31,
      // and a bare "m" gives a single 0, the reset.
      for (std::size_t j = i + 2; j <= end; ++j) {
        if (j == end || text[j] == ';') {
          params.push_back(number.empty() ? 0 : std::stoi(number));
          number.clear();
        } else {
          number += text[j];
        }
      }
      for (std::size_t k = 0; k < params.size(); ++k) {
        const int p = params[k];
        auto colour = [&](std::string& target) {
          // The arguments must be skipped: the 4 in "38;5;4" is a palette index and, read as a
          // code of its own, would switch underline on.
          if (k + 1 < params.size() && params[k + 1] == 5 && k + 2 < params.size()) {
            target = "idx " + std::to_string(params[k + 2]);
            k += 2;
          } else if (k + 4 < params.size() && params[k + 1] == 2) {
            char rgb[16];
            std::snprintf(rgb, sizeof(rgb), "%02x%02x%02x", params[k + 2], params[k + 3],
                          params[k + 4]);
            target = std::string("rgb ") + rgb;
            k += 4;
          }
        };
        if (p == 0)
          state = Shown{};
        else if (p == 1)
          state.Bold = true;
        else if (p == 4)
          state.Underline = true;
        else if (p == 7)
          state.Reverse = true;
        else if (p == 22)
          state.Bold = false;
        else if (p == 24)
          state.Underline = false;
        else if (p == 27)
          state.Reverse = false;
        else if (p >= 30 && p <= 37)
          state.Fg = "ansi " + std::to_string(p - 30);
        else if (p >= 90 && p <= 97)
          state.Fg = "ansi " + std::to_string(p - 90 + 8);
        else if (p >= 40 && p <= 47)
          state.Bg = "ansi " + std::to_string(p - 40);
        else if (p >= 100 && p <= 107)
          state.Bg = "ansi " + std::to_string(p - 100 + 8);
        else if (p == 39)
          state.Fg = "default";
        else if (p == 49)
          state.Bg = "default";
        else if (p == 38)
          colour(state.Fg);
        else if (p == 48)
          colour(state.Bg);
      }
      i = end + 1;
      continue;
    }
    // The UTF-8 lead byte tells the length: 0xE2 begins a glyph of three bytes, which becomes one
    // cell.
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    Shown cell = state;
    cell.Glyph = text.substr(i, length);
    rows.back().push_back(cell);
    i += length;
  }
  return rows;
}

std::string Expected(ColourDepth depth, int vga) {
  const auto& c = kVga[vga];
  switch (depth) {
    case ColourDepth::Direct: {
      char rgb[16];
      std::snprintf(rgb, sizeof(rgb), "%02x%02x%02x", c[0], c[1], c[2]);
      return std::string("rgb ") + rgb;
    }
    case ColourDepth::Indexed256:
      return "idx " + std::to_string(Nearest256(static_cast<std::uint8_t>(c[0]),
                                                static_cast<std::uint8_t>(c[1]),
                                                static_cast<std::uint8_t>(c[2])));
    // The low three bits go through the table and the bright bit is added back: 9 gives
    // kAnsiToVga[1] + 8, matching what codes 90 to 97 parse to.
    default: return "ansi " + std::to_string(kAnsiToVga[vga & 7] + (vga & 8));
  }
}

std::string Difference(const std::string& capture, const test_pages::Page& page, ColourDepth depth,
                       int left, int top) {
  const auto rows = ParseCapture(capture);
  for (int r = 0; r < test_pages::kRows; ++r) {
    for (int c = 0; c < test_pages::kCols; ++c) {
      const std::string where = "row " + std::to_string(r) + " col " + std::to_string(c) + ": ";
      // Checked before indexing; a capture with too few rows or cells ends here.
      if (top + r >= static_cast<int>(rows.size()) ||
          left + c >= static_cast<int>(rows[top + r].size())) {
        return where + "missing";
      }
      const Shown& shown = rows[top + r][left + c];
      const std::uint8_t ch = page[(r * test_pages::kCols + c) * 2];
      const std::uint8_t attr = page[(r * test_pages::kCols + c) * 2 + 1];
      const std::string glyph = Cp437Glyph(ch);
      // A blank shows no foreground, so its colour is not compared, and a plain space may stand
      // for a no-break space.
      const bool blank = kCp437ToUnicode[ch] == U' ' || kCp437ToUnicode[ch] == 0xA0;
      if (shown.Glyph != glyph && !(blank && shown.Glyph == " ")) {
        return where + "glyph " + shown.Glyph + " instead of " + glyph;
      }
      // All four high bits are background, as blink is off: 0x9E means background 9, foreground
      // 14.
      if (shown.Bg != Expected(depth, attr >> 4)) {
        return where + "background " + shown.Bg + " instead of " + Expected(depth, attr >> 4);
      }
      if (!blank && shown.Fg != Expected(depth, attr & 15)) {
        return where + "foreground " + shown.Fg + " instead of " + Expected(depth, attr & 15);
      }
    }
  }
  return "";
}

}  // namespace kamrel::platform::testing
