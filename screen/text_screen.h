// The text-screen layer every other part draws through: the current window
// and attribute, attributes chosen by mode letters so that one call looks
// right on colour and monochrome screens, the hardware cursor, clearing and
// scrolling inside the window, and a stack of saved screen states.
// Positions are 1-based and relative to the current window unless a
// function says otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/short_string.h"
#include "platform/machine/platform.h"
#include "screen/mouse.h"
#include "screen/screen_info.h"

namespace kamrel::screen {

// Low, high, reverse, reverse-high.
using ColourSetRec = std::array<std::uint8_t, 4>;
inline constexpr ColourSetRec kDefaultColourSet = {0x03, 0x0A, 0x70, 0xF4};

class TextScreen {
 public:
  TextScreen(platform::Platform& machine, ScreenInfo& info, const DisplayState& display,
             Mouse& mouse);

  // ---- Attributes and colours ----
  void AttrMode(std::string_view mode);
  void AttrLow() { AttrMode("L"); }
  void AttrHigh() { AttrMode("H"); }
  void AttrReverse() { AttrMode("R"); }
  void AttrReverseBlink() { AttrMode("RB"); }
  void SetColors(std::uint8_t background, std::uint8_t foreground);
  void SetColourSetIndex(std::uint8_t index = 0);
  void SetBlankChar(std::uint8_t c);
  void ResetTextDefaults();
  std::uint8_t CurAttr() const { return info_.CurAttr; }
  void SetCurAttr(std::uint8_t attr) { info_.CurAttr = attr; }

  ColourSetRec ColourSet = kDefaultColourSet;
  // 255 copies of the blank character, for padding.
  String255 BlankLine;
  std::uint8_t CursorVisible = 1;

  // ---- Window and cursor ----
  // Screen coordinates, 1-based, corners inclusive.
  void SetWindow(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
  void SetCursorPos(std::uint8_t x, std::uint8_t y);
  std::uint8_t CursorX() const;
  std::uint8_t CursorY() const;
  void GetCursorPos(std::uint8_t& x, std::uint8_t& y) const;
  void SetCursorShape(std::uint8_t start_line, std::uint8_t end_line);
  void GetCursorShape(std::uint8_t& start_line, std::uint8_t& end_line) const;
  void HideCursor();
  void ShowCursor();

  // ---- Clearing and scrolling inside the window ----
  void ClearWindow();
  void ClearToEol();
  void DeleteLines(std::uint8_t n, std::uint8_t row);
  void InsertLines(std::uint8_t n, std::uint8_t row);
  void OpenLine(std::uint8_t row);
  void ClearLine(std::uint8_t row);

  // Brackets every block write into the page; the token says what to undo.
  std::uint16_t BeginScreenWrite();
  void EndScreenWrite(std::uint16_t token);

  // ---- Saved screen states ----
  void PushScreenState();
  void PopScreenState();

  ScreenInfo& Info() { return info_; }
  const ScreenInfo& Info() const { return info_; }
  const DisplayState& Display() const { return display_; }

 private:
  // Fills `count` cells from a 0-based screen cell with the blank cell.
  void FillBlank(int col, int row, int count);
  void CopyRow(int from_row, int to_row);

  static constexpr std::int32_t kStateEntryBytes = 28;

  platform::Platform& machine_;
  ScreenInfo& info_;
  const DisplayState& display_;
  Mouse& mouse_;
  std::uint8_t kept_start_ = 6;
  std::uint8_t kept_end_ = 7;
  std::vector<ScreenInfo> saved_states_;
};

}  // namespace kamrel::screen
