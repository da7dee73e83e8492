// All text reaches the page through these routines: straight into video
// memory at the cursor of the current window in the current attribute,
// with backspace, line feed and tab, wrapping at the right edge and
// scrolling at the bottom. A pending Ctrl-Break is noticed here. The same
// object places plain text at window positions and draws frames.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/screen_module.h"
#include "windows/program_control.h"

namespace kamrel::windows {

class TextWriter {
 public:
  TextWriter(screen::ScreenModule& screen, ProgramControl& control);

  void WriteStr(std::string_view s);
  void WriteChar(std::uint8_t c);
  void WriteLine(std::string_view s);
  // S[Start] .. S[Start + Count - 1], 1-based, as far as S goes.
  void WriteSub(std::string_view s, std::uint8_t start, std::uint8_t count);
  // Frame lines and corners in screen coordinates, which may lie outside
  // the screen. Chars: horizontal, vertical, the corners top-left,
  // top-right, bottom-left, bottom-right, then two title brackets.
  void DrawBox(int x1, int y1, int x2, int y2, std::string_view chars, bool skip_top);

  // ---- Placed text (positions 1-based in the current window) ----
  void WriteAt(std::uint8_t col, std::uint8_t row, std::string_view s, std::string_view mode);
  void WriteCentred(std::uint8_t row, std::string_view s, std::string_view mode);
  // Row 0: at the cursor; column 0: centred on the row.
  void WritePlaced(std::uint8_t col, std::uint8_t row, std::string_view s, std::string_view mode);
  // A frame in screen coordinates; X or Y 0 centres it.
  void PlaceFrame(std::uint8_t x, std::uint8_t y, std::uint8_t w, std::uint8_t h,
                  std::string_view frame_chars, std::string_view mode);

  std::uint8_t TabWidth = 8;
  std::uint8_t ControlChars = 1;  // backspace and line feed move instead of showing

 private:
  // Cursor of one call, 0-based screen coordinates.
  struct Pen {
    int col;
    int row;
  };
  void NewLine(Pen& pen);
  void Put(Pen& pen, std::uint8_t c);

  screen::ScreenModule& screen_;
  ProgramControl& control_;
};

}  // namespace kamrel::windows
