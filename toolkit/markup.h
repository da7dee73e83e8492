// Texts that carry their own highlighting: a plus or minus sign followed by
// letters of "chubrlwag+-" and one swallowed character switches the
// attribute between characters; "++", "--" and "//" stand for the literal
// characters; a slash and numbers move to a position.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "screen/screen_module.h"
#include "windows/text_writer.h"

namespace kamrel::toolkit {

// Six positions: capitals, intensity, underline, blink, reverse, word layer.
using MarkupMode = std::array<char, 6>;

class Markup {
 public:
  Markup(screen::ScreenModule& screen, windows::TextWriter& writer);

  // Row 0: at the cursor. Column 0: centred on the row by the visible length.
  void WriteMarkup(std::uint8_t col, std::uint8_t row, std::string_view s);

  // The characters of `s` taken by codes.
  static int MarkupCodeLength(std::string_view s);

 private:
  screen::ScreenModule& screen_;
  windows::TextWriter& writer_;
};

}  // namespace kamrel::toolkit
