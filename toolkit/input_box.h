// A small framed window in the middle of the screen that asks for one
// line: an optional title, the prompt, the field in reverse video and an
// optional text after it, all on one line.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/char_set.h"
#include "base/short_string.h"
#include "screen/screen_module.h"
#include "toolkit/keyboard.h"
#include "toolkit/line_editor.h"
#include "toolkit/markup.h"
#include "windows/text_writer.h"
#include "windows/window_stack.h"

namespace kamrel::toolkit {

// Where the parts of the line go: texts cut to fit the screen, the field
// width and the window's inner size.
struct InputBoxLayout {
  std::uint8_t Width = 0;  // field cells
  std::uint8_t PromptLength = 0;
  std::uint8_t SuffixLength = 0;
  std::uint8_t Total = 0;  // prompt, field and suffix
  std::uint8_t FieldRow = 1;
  std::uint8_t WindowWidth = 0;
  std::uint8_t WindowHeight = 0;
};

InputBoxLayout LayOutInputBox(std::uint8_t screen_cols, std::uint8_t max_len, std::uint8_t width,
                              std::size_t prompt_length, std::size_t suffix_length, bool titled);

class InputDialog {
 public:
  InputDialog(screen::ScreenModule& screen, windows::TextWriter& writer,
              windows::WindowStack& windows, Keyboard& keyboard, Markup& markup,
              LineEditor& editor);

  // Prompt and suffix are markup texts. True after Enter (or a field
  // filled under AutoExit), with `result` edited; false after Esc, with
  // `result` as it was.
  bool InputBox(String255& result, std::uint8_t max_len, std::uint8_t width, const CharSet& allowed,
                bool auto_exit, std::string_view prompt, std::string_view suffix,
                std::string_view title);

 private:
  screen::ScreenModule& screen_;
  windows::WindowStack& windows_;
  Keyboard& keyboard_;
  Markup& markup_;
  LineEditor& editor_;
};

}  // namespace kamrel::toolkit
