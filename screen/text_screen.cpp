#include "screen/text_screen.h"

#include <algorithm>

#include "base/clamp.h"
#include "screen/formatting.h"

namespace kamrel::screen {

TextScreen::TextScreen(platform::Platform& machine, ScreenInfo& info, const DisplayState& display,
                       Mouse& mouse)
    : machine_(machine), info_(info), display_(display), mouse_(mouse) {
  SetBlankChar(info_.BlankChar);
}

// ---- Attributes ----

void TextScreen::AttrMode(std::string_view mode) {
  String255 letters(mode.substr(0, 6));
  if (letters.Empty()) return;
  UpperCase(letters);
  const std::string_view modes = letters;
  const bool reverse = (info_.ColourSetIndex == 1) != (modes.find('R') != std::string_view::npos);
  std::uint8_t attr;
  if (display_.ColourMode) {
    if (reverse) {
      attr = ColourSet[2];
      for (char c : modes) {
        if (c == 'H' || c == 'B') attr = ColourSet[3];
        if (c == 'L') attr = ColourSet[2];
      }
    } else {
      attr = ColourSet[0];
      for (char c : modes) {
        if (c == 'H') attr = ColourSet[1];
        if (c == 'L') attr = ColourSet[0];
      }
    }
  } else if (reverse) {
    attr = 0x70;
    for (char c : modes) {
      if (c == 'B') attr |= 0x80;
      if (c == 'H') attr = 0xF0;
    }
  } else {
    attr = 0x07;
    for (char c : modes) {
      if (c == 'B') attr |= 0x80;
      if (c == 'U') attr = static_cast<std::uint8_t>((attr & 0x88) | 0x01);
      if (c == 'H') attr |= 0x08;
    }
  }
  info_.CurAttr = attr;
}

void TextScreen::SetColors(std::uint8_t background, std::uint8_t foreground) {
  info_.CurAttr = static_cast<std::uint8_t>(background * 16 + foreground);
}

void TextScreen::SetColourSetIndex(std::uint8_t index) { info_.ColourSetIndex = index; }

void TextScreen::SetBlankChar(std::uint8_t c) {
  info_.BlankChar = c;
  BlankLine.Clear();
  for (int i = 0; i < 255; ++i) BlankLine.Append(c);
}

void TextScreen::ResetTextDefaults() {
  SetColourSetIndex(0);
  SetBlankChar(' ');
  if (display_.ColourMode) {
    SetColors(0, 7);
  } else {
    AttrLow();
  }
}

// ---- Window and cursor ----

void TextScreen::SetWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  info_.WinLeft = static_cast<std::uint8_t>(x1 - 1);
  info_.WinTop = static_cast<std::uint8_t>(y1 - 1);
  info_.WinRight = static_cast<std::uint8_t>(x2 - 1);
  info_.WinBottom = static_cast<std::uint8_t>(y2 - 1);
  info_.WinWidth = static_cast<std::uint8_t>(x2 - x1 + 1);
  info_.WinHeight = static_cast<std::uint8_t>(y2 - y1 + 1);
  machine_.SetCursorPos(info_.WinLeft, info_.WinTop);
  mouse_.WindowChanged();
}

void TextScreen::SetCursorPos(std::uint8_t x, std::uint8_t y) {
  // 0 is no position: it would land left of or above the window, or off the page.
  x = static_cast<std::uint8_t>(Clamp(x, 1, info_.WinWidth));
  y = static_cast<std::uint8_t>(Clamp(y, 1, info_.WinHeight));
  machine_.SetCursorPos(static_cast<std::uint8_t>(info_.WinLeft + x - 1),
                        static_cast<std::uint8_t>(info_.WinTop + y - 1));
}

std::uint8_t TextScreen::CursorX() const {
  std::uint8_t col = 0;
  std::uint8_t row = 0;
  machine_.GetCursorPos(col, row);
  return static_cast<std::uint8_t>(col + 1 - info_.WinLeft);
}

std::uint8_t TextScreen::CursorY() const {
  std::uint8_t col = 0;
  std::uint8_t row = 0;
  machine_.GetCursorPos(col, row);
  return static_cast<std::uint8_t>(row + 1 - info_.WinTop);
}

void TextScreen::GetCursorPos(std::uint8_t& x, std::uint8_t& y) const {
  x = CursorX();
  y = CursorY();
}

void TextScreen::SetCursorShape(std::uint8_t start_line, std::uint8_t end_line) {
  machine_.SetCursorShape(start_line, end_line);
}

void TextScreen::GetCursorShape(std::uint8_t& start_line, std::uint8_t& end_line) const {
  machine_.GetCursorShape(start_line, end_line);
}

void TextScreen::HideCursor() {
  if (!CursorVisible) return;
  GetCursorShape(kept_start_, kept_end_);
  SetCursorShape(platform::kCursorOff, 0);
  CursorVisible = 0;
}

void TextScreen::ShowCursor() {
  if (CursorVisible) return;
  SetCursorShape(kept_start_, kept_end_);
  CursorVisible = 1;
}

// ---- Clearing and scrolling ----

void TextScreen::FillBlank(int col, int row, int count) {
  std::uint8_t* cell = info_.Cell(col, row);
  for (int i = 0; i < count; ++i, cell += 2) {
    cell[0] = info_.BlankChar;
    cell[1] = info_.CurAttr;
  }
}

void TextScreen::CopyRow(int from_row, int to_row) {
  const std::uint8_t* from = info_.Cell(info_.WinLeft, info_.WinTop + from_row);
  std::copy_n(from, info_.WinWidth * 2, info_.Cell(info_.WinLeft, info_.WinTop + to_row));
}

void TextScreen::ClearWindow() {
  machine_.SetCursorPos(info_.WinLeft, info_.WinTop);
  mouse_.BeginScreenUpdate();
  for (int r = 0; r < info_.WinHeight; ++r)
    FillBlank(info_.WinLeft, info_.WinTop + r, info_.WinWidth);
  mouse_.EndScreenUpdate();
}

void TextScreen::ClearToEol() {
  std::uint8_t col = 0;
  std::uint8_t row = 0;
  machine_.GetCursorPos(col, row);
  if (col > info_.WinRight) return;
  const std::uint16_t token = BeginScreenWrite();
  FillBlank(col, row, info_.WinRight - col + 1);
  EndScreenWrite(token);
}

void TextScreen::DeleteLines(std::uint8_t n, std::uint8_t row) {
  mouse_.BeginScreenUpdate();
  for (int r = row + n; r <= info_.WinHeight; ++r) CopyRow(r - 1, r - 1 - n);
  for (int r = info_.WinHeight - n; r < info_.WinHeight; ++r) {
    FillBlank(info_.WinLeft, info_.WinTop + r, info_.WinWidth);
  }
  mouse_.EndScreenUpdate();
}

void TextScreen::InsertLines(std::uint8_t n, std::uint8_t row) {
  mouse_.BeginScreenUpdate();
  for (int r = info_.WinHeight - n; r >= row; --r) CopyRow(r - 1, r - 1 + n);
  for (int r = row; r < row + n; ++r)
    FillBlank(info_.WinLeft, info_.WinTop + r - 1, info_.WinWidth);
  mouse_.EndScreenUpdate();
}

void TextScreen::OpenLine(std::uint8_t row) {
  if (row == info_.WinHeight) {
    DeleteLines(1, 1);
  } else {
    InsertLines(1, row);
  }
  ClearLine(row);
}

void TextScreen::ClearLine(std::uint8_t row) {
  if (row > 0) SetCursorPos(1, row);
  ClearToEol();
}

std::uint16_t TextScreen::BeginScreenWrite() {
  std::uint16_t token = 0;
  if (mouse_.PointerDrawn) {
    mouse_.HidePointer();
    token |= 0x100;
  }
  return token;
}

void TextScreen::EndScreenWrite(std::uint16_t token) {
  if (token & 0x100) mouse_.ShowPointer();
}

// ---- Saved screen states ----

void TextScreen::PushScreenState() {
  if (machine_.Heap().MaxAvail() < kStateEntryBytes) return;
  machine_.Heap().Allocate(kStateEntryBytes);
  ScreenInfo saved = info_;
  GetCursorPos(saved.SavedX, saved.SavedY);
  saved_states_.push_back(saved);
}

void TextScreen::PopScreenState() {
  if (saved_states_.empty()) return;
  const ScreenInfo saved = saved_states_.back();
  saved_states_.pop_back();
  machine_.Heap().Release(kStateEntryBytes);
  info_ = saved;
  SetWindow(static_cast<std::uint8_t>(saved.WinLeft + 1),
            static_cast<std::uint8_t>(saved.WinTop + 1),
            static_cast<std::uint8_t>(saved.WinRight + 1),
            static_cast<std::uint8_t>(saved.WinBottom + 1));
  SetColourSetIndex(saved.ColourSetIndex);
  SetBlankChar(saved.BlankChar);
  SetCursorPos(saved.SavedX, saved.SavedY);
}

}  // namespace kamrel::screen
