// The three small dialogs of the program: press any key, the yes/no
// question box with two buttons, and the stop box that shows one or two
// lines until a key is pressed.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/screen_module.h"
#include "windows/key_input.h"
#include "windows/text_writer.h"
#include "windows/window_stack.h"

namespace kamrel::windows {

class CheckedFiles;

class MessageBoxes {
 public:
  // `files` is only bound here: its ReportMode decides whether StopBox shows.
  MessageBoxes(screen::ScreenModule& screen, TextWriter& writer, WindowStack& windows,
               KeyInput& keys, const CheckedFiles& files);

  void PressAnyKey(std::uint8_t x, std::uint8_t y, std::string_view mode);
  bool AskYesNo(std::string_view question, std::uint8_t default_answer);
  bool AskBox(std::string_view line1, std::string_view line2, std::string_view question,
              std::string_view mode1, std::string_view mode2, std::string_view mode3,
              std::uint8_t default_answer);
  // Shows the lines only in dialog mode (the checked file operations' ReportMode 2).
  void StopBox(std::string_view line1, std::string_view line2);

 private:
  // A 10 x 3 button at a window position, its label inside.
  void DrawButton(int col, int row, std::string_view label, std::string_view frame_chars, bool lit);

  screen::ScreenModule& screen_;
  TextWriter& writer_;
  WindowStack& windows_;
  KeyInput& keys_;
  const CheckedFiles& files_;
};

}  // namespace kamrel::windows
