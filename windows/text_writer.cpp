/*
 * Puts characters and attributes as byte pairs straight into the screen cells. WriteStr reads the
 * machine's cursor into a pen, lets each character move the pen or fill a cell, and sets the
 * cursor once at the end; the placing routines choose attribute and position and then go through
 * it. Frames are drawn cell by cell in screen coordinates and leave the cursor alone.
 */
#include "windows/text_writer.h"

#include <algorithm>

#include "base/clamp.h"

namespace kamrel::windows {

TextWriter::TextWriter(screen::ScreenModule& screen, ProgramControl& control)
    : screen_(screen), control_(control) {}

void TextWriter::NewLine(Pen& pen) {
  const screen::ScreenInfo& info = screen_.info;
  pen.col = info.WinLeft;
  if (pen.row < info.WinBottom) {
    ++pen.row;
  } else {
    // On the last row the pen stays and the text moves up instead.
    screen_.text.DeleteLines(1, 1);
  }
}

void TextWriter::Put(Pen& pen, std::uint8_t c) {
  const screen::ScreenInfo& info = screen_.info;
  if (ControlChars && c == 8) {
    // Backspace erases nothing. From the left edge it goes to the last column of the row above; in
    // the top left corner it stays put.
    if (pen.col > info.WinLeft) {
      --pen.col;
    } else if (pen.row > info.WinTop) {
      pen.col = info.WinRight;
      --pen.row;
    }
    return;
  }
  if (ControlChars && c == 10) {
    NewLine(pen);
    return;
  }
  // The wrap waits for the character after the one that filled the row.
  if (pen.col > info.WinRight) NewLine(pen);
  // Blanks fill up to the next stop, counted from the window's left edge: with TabWidth 8 and
  // WinLeft 0, column 3 fills 3 to 7 and leaves the pen at 8. The right edge is the last stop.
  // TabWidth is a divisor and must not be 0.
  if (c == 9) {
    const int stop = std::min<int>(
        ((pen.col - info.WinLeft) / TabWidth + 1) * TabWidth + info.WinLeft, info.WinRight);
    for (; pen.col < stop; ++pen.col) {
      std::uint8_t* cell = info.Cell(pen.col, pen.row);
      cell[0] = info.BlankChar;
      cell[1] = info.CurAttr;
    }
    return;
  }
  std::uint8_t* cell = info.Cell(pen.col++, pen.row);
  cell[0] = c;
  cell[1] = info.CurAttr;
}

void TextWriter::WriteStr(std::string_view s) {
  // An abort does not return, so the check comes before the mouse update is opened.
  control_.CheckAbort();
  screen_.mouse.BeginScreenUpdate();
  const screen::ScreenInfo& info = screen_.info;
  std::uint8_t col = 0;
  std::uint8_t row = 0;
  screen_.machine.GetCursorPos(col, row);
  // Whoever left the cursor outside the window, the text goes into it; one
  // column right of it is where a full row leaves the cursor.
  Pen pen{Clamp(col, info.WinLeft, info.WinRight + 1), Clamp(row, info.WinTop, info.WinBottom)};
  for (char c : s) Put(pen, static_cast<std::uint8_t>(c));
  screen_.machine.SetCursorPos(static_cast<std::uint8_t>(pen.col),
                               static_cast<std::uint8_t>(pen.row));
  screen_.mouse.EndScreenUpdate();
}

void TextWriter::WriteChar(std::uint8_t c) {
  const char ch = static_cast<char>(c);
  WriteStr(std::string_view(&ch, 1));
}

void TextWriter::WriteLine(std::string_view s) {
  WriteStr(s);
  WriteChar(10);
}

void TextWriter::WriteSub(std::string_view s, std::uint8_t start, std::uint8_t count) {
  // From "ABCDE", start 4 with count 9 writes "DE"; start 0 or 6 writes nothing.
  if (start == 0 || s.size() < start) return;
  WriteStr(s.substr(start - 1, count));
}

void TextWriter::DrawBox(int x1, int y1, int x2, int y2, std::string_view chars, bool skip_top) {
  const screen::ScreenInfo& info = screen_.info;
  const auto ch = [&](int i) {
    return i < static_cast<int>(chars.size()) ? static_cast<std::uint8_t>(chars[i]) : ' ';
  };
  const auto put = [&](int col, int row, std::uint8_t c) {
    std::uint8_t* cell = info.Cell(col - 1, row - 1);
    cell[0] = c;
    cell[1] = info.CurAttr;
  };
  const std::uint16_t token = screen_.text.BeginScreenWrite();
  // Edges run between the corners and are cut to the page: columns -3 to 90 on an 80 column screen
  // leave a top line from 1 to 80 and no sides.
  const int first_col = std::max(x1 + 1, 1);
  const int last_col = std::min(x2 - 1, static_cast<int>(info.ScreenCols));
  const int first_row = std::max(y1 + 1, 1);
  const int last_row = std::min(y2 - 1, static_cast<int>(info.ScreenRows));
  const auto on_page = [](int v, int last) { return v >= 1 && v <= last; };
  const bool top = on_page(y1, info.ScreenRows);
  const bool bottom = on_page(y2, info.ScreenRows);
  const bool left = on_page(x1, info.ScreenCols);
  const bool right = on_page(x2, info.ScreenCols);
  if (top && !skip_top) {
    for (int c = first_col; c <= last_col; ++c) put(c, y1, ch(0));
  }
  if (bottom) {
    for (int c = first_col; c <= last_col; ++c) put(c, y2, ch(0));
  }
  if (left) {
    for (int r = first_row; r <= last_row; ++r) put(x1, r, ch(1));
  }
  if (right) {
    for (int r = first_row; r <= last_row; ++r) put(x2, r, ch(1));
  }
  if (top && left) put(x1, y1, ch(2));
  if (top && right) put(x2, y1, ch(3));
  if (bottom && left) put(x1, y2, ch(4));
  if (bottom && right) put(x2, y2, ch(5));
  screen_.text.EndScreenWrite(token);
}

void TextWriter::WriteAt(std::uint8_t col, std::uint8_t row, std::string_view s,
                         std::string_view mode) {
  screen_.text.AttrMode(mode);
  screen_.text.SetCursorPos(col, row);
  WriteStr(s);
}

void TextWriter::WriteCentred(std::uint8_t row, std::string_view s, std::string_view mode) {
  screen_.text.AttrMode(mode);
  // In a window 80 wide, 25 characters start in column 28, the odd column falling on the right.
  // Text longer than the window starts in column 1.
  const int col = std::max<int>((screen_.info.WinWidth - static_cast<int>(s.size())) / 2 + 1, 1);
  screen_.text.SetCursorPos(static_cast<std::uint8_t>(col), row);
  WriteStr(s);
}

void TextWriter::WritePlaced(std::uint8_t col, std::uint8_t row, std::string_view s,
                             std::string_view mode) {
  if (row == 0) {
    screen_.text.AttrMode(mode);
    WriteStr(s);
  } else if (col == 0) {
    WriteCentred(row, s, mode);
  } else {
    WriteAt(col, row, s, mode);
  }
}

void TextWriter::PlaceFrame(std::uint8_t x, std::uint8_t y, std::uint8_t w, std::uint8_t h,
                            std::string_view frame_chars, std::string_view mode) {
  const std::uint8_t kept_attr = screen_.text.CurAttr();
  screen_.text.AttrMode(mode);
  const int cols = screen_.info.ScreenCols;
  const int rows = screen_.info.ScreenRows;
  // At least 2 by 2, so that the four corners have cells of their own.
  const int width = std::clamp<int>(w, 2, cols);
  const int height = std::clamp<int>(h, 2, rows);
  // A frame that would run off the screen is pushed back: on 80 columns, width 10 at x 75 starts
  // at 71.
  const int left = x == 0 ? (cols - width) / 2 + 1 : std::min<int>(x, cols - width + 1);
  const int top = y == 0 ? (rows - height) / 2 + 1 : std::min<int>(y, rows - height + 1);
  DrawBox(left, top, left + width - 1, top + height - 1, frame_chars, false);
  screen_.text.SetCurAttr(kept_attr);
}

}  // namespace kamrel::windows
