/*
 * Measures a one-line input window, draws it and runs the line editor in it until Enter or Esc.
 * LayOutInputBox only does the arithmetic; InputBox cuts the texts to its result, opens the
 * window, writes the line as markup and has the editor work over the blanks left in it. The editor
 * hands the key that ended it back through the keyboard queue, where InputBox reads it to accept,
 * give up or edit on.
 */
#include "toolkit/input_box.h"

#include <algorithm>

#include "base/key_codes.h"

namespace kamrel::toolkit {

namespace {
// A field asked for this wide keeps that much even when the texts crowd it.
constexpr int kMinFieldWidth = 5;
}  // namespace

InputBoxLayout LayOutInputBox(std::uint8_t screen_cols, std::uint8_t max_len, std::uint8_t width,
                              std::size_t prompt_length, std::size_t suffix_length, bool titled) {
  const int avail = screen_cols - 2;
  int prompt = static_cast<int>(prompt_length);
  int suffix = static_cast<int>(suffix_length);
  const int texts = prompt + suffix;
  int field = width == 0 ? max_len : width;
  // 80 columns leave avail 78. With width 0, max_len 60 and texts of 20 and 10 the field shrinks
  // to 48 and nothing is cut. With texts of 70 and 20 it shrinks to 5, room is 73, and the suffix
  // loses 17 characters and keeps 3.
  field = std::min(field, std::max(kMinFieldWidth, avail - std::min(texts, avail)));
  const int room = std::clamp(avail - field, 0, texts);
  if (texts > room) {
    const int cut = texts - room;
    // The suffix gives way first; the prompt loses only what the suffix cannot cover.
    const int from_suffix = std::min(cut, suffix);
    suffix -= from_suffix;
    prompt -= cut - from_suffix;
  }
  InputBoxLayout layout;
  layout.Width = static_cast<std::uint8_t>(field);
  layout.PromptLength = static_cast<std::uint8_t>(prompt);
  layout.SuffixLength = static_cast<std::uint8_t>(suffix);
  layout.Total = static_cast<std::uint8_t>(prompt + field + suffix);
  layout.FieldRow = titled ? 2 : 1;
  layout.WindowWidth = static_cast<std::uint8_t>(std::min(avail, layout.Total + 4));
  layout.WindowHeight = static_cast<std::uint8_t>(layout.FieldRow + 1);
  return layout;
}

InputDialog::InputDialog(screen::ScreenModule& screen, windows::TextWriter& /*writer*/,
                         windows::WindowStack& windows, Keyboard& keyboard, Markup& markup,
                         LineEditor& editor)
    : screen_(screen), windows_(windows), keyboard_(keyboard), markup_(markup), editor_(editor) {}

bool InputDialog::InputBox(String255& result, std::uint8_t max_len, std::uint8_t width,
                           const CharSet& allowed, bool auto_exit, std::string_view prompt,
                           std::string_view suffix, std::string_view title) {
  screen::TextScreen& out = screen_.text;
  const screen::ScreenInfo& info = screen_.info;
  const InputBoxLayout layout =
      LayOutInputBox(info.ScreenCols, max_len, width, prompt.size(), suffix.size(), !title.empty());
  prompt = prompt.substr(0, layout.PromptLength);
  suffix = suffix.substr(0, layout.SuffixLength);

  std::int16_t handle = windows_.OpenWindowStyled(
      0, 0, layout.WindowWidth, layout.WindowHeight, info.BlankChar, info.ColourSetIndex,
      screen::kDefaultColourSet, windows::kDefaultFrameAttrs, windows::kDefaultTitleAttrs,
      windows::kDefaultFrame, title.substr(0, 127));
  // Takes the line as centred in the window just opened: WinWidth 40, Total 36 and a prompt of 10
  // give column 13.
  const auto field_col = static_cast<std::uint8_t>(std::max(info.WinWidth - layout.Total, 0) / 2 +
                                                   layout.PromptLength + 1);

  String255 line("+gl ");
  line.Append(prompt).Append("-gh+gr ");
  line.Append(out.BlankLine.View().substr(0, layout.Width)).Append("-gr+gl ").Append(suffix);
  markup_.WriteMarkup(0, layout.FieldRow, line);

  // EditLine changes its string in place, so a copy keeps `result` untouched for Esc.
  String255 work = result;
  out.AttrReverse();
  editor_.ResumePos = 1;
  LineEditor::Options field;
  field.MaxLen = max_len;
  field.Width = layout.Width;
  field.Allowed = allowed;
  field.ExitAscii = CharsOf("\r\x1B");
  field.AutoExit = auto_exit;
  std::uint8_t key = 0;
  for (;;) {
    out.SetCursorPos(field_col, layout.FieldRow);
    // Left at the first position, for one, also ends EditLine; the loop then goes back in where
    // the cursor stood.
    field.StartPos = editor_.ResumePos;
    editor_.EditLine(work, field);
    keyboard_.WaitKey(key);
    if (keyboard_.ExtendedKey() == 0 && (key == keys::kEnter || key == keys::kEsc)) break;
  }
  const bool accepted = key == keys::kEnter;
  if (accepted) result = work;
  keyboard_.ClearKeyQueue();
  windows_.CloseWindow(handle);
  return accepted;
}

}  // namespace kamrel::toolkit
