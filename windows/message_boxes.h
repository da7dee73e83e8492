// The three small dialogs of the program: press any key, the yes/no
// question box with two buttons, and the stop box that shows one or two
// lines until a key is pressed.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_string.h"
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
  // A stop box whose lines may carry a file's own bytes: they show as they are.
  void LiteralStopBox(std::string_view line1, std::string_view line2);

 private:
  // Where the question box puts its texts and buttons (window rows and
  // columns), and how big it is.
  struct AskLayout {
    String255 Line1;
    String255 Line2;
    String255 Question;
    int Width = 0;
    int Height = 6;
    int QuestionRow = 2;
    int ButtonsRow = 4;
    int YesCol = 0;
    int NoCol = 0;
  };
  AskLayout LayOutAskBox(std::string_view line1, std::string_view line2,
                         std::string_view question) const;
  // Fills the open box: the lines padded and centred, the question, the
  // two buttons (whose columns it settles).
  void DrawAskBox(AskLayout& layout, std::string_view mode1, std::string_view mode2,
                  std::string_view mode3, bool yes_lit, bool no_lit);
  // Keys and clicks until one is an answer: "J", "Y" or "N".
  std::uint8_t WaitForAnswer(const AskLayout& layout, std::uint8_t fallback);
  // A 10 x 3 button at a window position, its label inside.
  void DrawButton(int col, int row, std::string_view label, std::string_view frame_chars, bool lit);

  screen::ScreenModule& screen_;
  TextWriter& writer_;
  WindowStack& windows_;
  KeyInput& keys_;
  const CheckedFiles& files_;
};

}  // namespace kamrel::windows
