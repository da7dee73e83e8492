#include "windows/message_boxes.h"

#include <algorithm>

#include "base/clamp.h"
#include "base/cp437.h"
#include "base/key_codes.h"
#include "screen/formatting.h"
#include "windows/checked_files.h"

namespace kamrel::windows {

using namespace kamrel::literals;

namespace {

constexpr int kButtonWidth = 10;
constexpr int kButtonHeight = 3;

std::uint8_t NormaliseAnswer(std::uint8_t key, std::uint8_t fallback) {
  key = screen::UpCaseChar(key);
  if (key == keys::kEnter) key = fallback;
  if (key == keys::kEsc) key = 'N';
  return key;
}

bool IsAnswer(std::uint8_t key) { return key == 'J' || key == 'Y' || key == 'N'; }

}  // namespace

MessageBoxes::MessageBoxes(screen::ScreenModule& screen, TextWriter& writer, WindowStack& windows,
                           KeyInput& keys, const CheckedFiles& files)
    : screen_(screen), writer_(writer), windows_(windows), keys_(keys), files_(files) {}

void MessageBoxes::PressAnyKey(std::uint8_t x, std::uint8_t y, std::string_view mode) {
  screen::Mouse& mouse = screen_.mouse;
  screen_.text.HideCursor();
  writer_.WritePlaced(x, y, " Weiter mit Tastendruck. "_cp, mode);
  keys_.FlushKeys();
  std::uint8_t key = 0;
  do {
    // Events already seen must not wake the next wait at once.
    mouse.ResetMouseButtons();
    mouse.ClearMouseMotion();
    keys_.WaitKey(key);
  } while (key == 0 && mouse.MouseButton() == 0);
  keys_.FlushKeys();
  screen_.text.ShowCursor();
}

bool MessageBoxes::AskYesNo(std::string_view question, std::uint8_t default_answer) {
  return AskBox({}, {}, question, {}, {}, "R", default_answer);
}

void MessageBoxes::DrawButton(int col, int row, std::string_view label,
                              std::string_view frame_chars, bool lit) {
  const screen::ScreenInfo& info = screen_.info;
  const std::string_view mode = lit ? "H" : "L";
  writer_.PlaceFrame(static_cast<std::uint8_t>(info.WinLeft + col),
                     static_cast<std::uint8_t>(info.WinTop + row), kButtonWidth, kButtonHeight,
                     frame_chars, mode);
  writer_.WriteAt(static_cast<std::uint8_t>(col + 1), static_cast<std::uint8_t>(row + 1), label,
                  mode);
}

bool MessageBoxes::AskBox(std::string_view line1, std::string_view line2, std::string_view question,
                          std::string_view mode1, std::string_view mode2, std::string_view mode3,
                          std::uint8_t default_answer) {
  if (question.empty()) {
    StopBox(line1, line2);
    return false;
  }
  String255 ask(question);
  ask.Append(" (j/n) ? "_cp);
  const std::uint8_t fallback = NormaliseAnswer(default_answer, 0);
  const bool default_valid = IsAnswer(fallback);
  const bool yes_lit = default_valid && fallback != 'N';
  const bool no_lit = default_valid && fallback == 'N';

  const int cols = screen_.info.ScreenCols;
  String255 text1(line1.substr(0, static_cast<std::size_t>(cols - 2)));
  String255 text2(line2.substr(0, static_cast<std::size_t>(cols - 2)));
  int height = 6;
  int ask_row = 2;
  if (!text1.Empty()) {
    height = text2.Empty() ? 8 : 9;
    ask_row = text2.Empty() ? 4 : 5;
  }
  const int buttons_row = ask_row + 2;
  int box_width = static_cast<int>(std::max({text1.Length(), text2.Length(), ask.Length()})) + 4;
  if (box_width % 2 != 0) ++box_width;
  std::int16_t box =
      windows_.OpenWindow(0, 0, static_cast<std::uint8_t>(Clamp(box_width, 38, cols - 2)),
                          static_cast<std::uint8_t>(height), "S T O P !"_cp);
  if (box < 0) return false;

  const int inner_width = screen_.info.WinWidth;
  const auto pad_width = static_cast<std::uint8_t>(std::max(
      {static_cast<int>(text1.Length()), static_cast<int>(text2.Length()), inner_width - 8}));
  if (!text1.Empty()) {
    screen::PadCentre(text1, ' ', pad_width);
    writer_.WriteCentred(2, text1, mode1);
  }
  if (!text2.Empty()) {
    screen::PadCentre(text2, ' ', pad_width);
    writer_.WriteCentred(3, text2, mode2);
  }
  writer_.WriteCentred(static_cast<std::uint8_t>(ask_row), ask, mode3);
  const int yes_col = (inner_width - 30) / 2 + 1;
  const int no_col = yes_col + 20;
  DrawButton(yes_col, buttons_row, "   Ja   "_cp, kSingleFrame, yes_lit);
  DrawButton(no_col, buttons_row, "  Nein  "_cp, kSingleFrame, no_lit);

  screen::Mouse& mouse = screen_.mouse;
  screen_.text.HideCursor();
  const bool mouse_on = screen_.switches.MouseEnabled != 0;
  bool was_off = false;
  bool was_drawn = false;
  bool old_motion = false;
  if (mouse_on) mouse.BeginMouseDialog(false, true, was_off, was_drawn, old_motion);

  const auto on_button = [&](int col) {
    return mouse.MouseWinX >= col && mouse.MouseWinX < col + kButtonWidth;
  };
  std::uint8_t key = 0;
  do {
    mouse.ResetMouseButtons();
    keys_.WaitKey(key);
    if (mouse.MouseButton() != 0 && mouse.MouseWinY >= buttons_row &&
        mouse.MouseWinY < buttons_row + kButtonHeight) {
      if (on_button(yes_col)) {
        key = 'J';
        keys_.SetExtendedKey(0);
      } else if (on_button(no_col)) {
        key = 'N';
        keys_.SetExtendedKey(0);
      }
    }
    key = NormaliseAnswer(key, fallback);
  } while (!IsAnswer(key));

  const bool yes = key != 'N';
  if (yes) {
    DrawButton(yes_col, buttons_row, "   Ja   "_cp, kDefaultFrame, yes_lit);
  } else {
    DrawButton(no_col, buttons_row, "  Nein  "_cp, kDefaultFrame, no_lit);
  }
  screen_.machine.Delay(150);
  mouse.WaitMouseRelease();
  windows_.CloseWindow(box);
  if (mouse_on) mouse.EndMouseDialog(was_off, was_drawn, old_motion);
  return yes;
}

void MessageBoxes::StopBox(std::string_view line1, std::string_view line2) {
  if (files_.ReportMode != kReportDialog) return;
  String255 text1(line1);
  String255 text2(line2);
  if (text1.Empty()) {
    text1 = text2;
    text2.Clear();
  }
  const int cols = screen_.info.ScreenCols;
  const int height = text2.Empty() ? 4 : 5;
  const int width = Clamp(static_cast<int>(std::max(text1.Length(), text2.Length())), 40, cols - 2);
  if (!text1.Empty()) screen::PadCentre(text1, ' ', static_cast<std::uint8_t>(width));
  if (!text2.Empty()) screen::PadCentre(text2, ' ', static_cast<std::uint8_t>(width));
  // Without a window the texts go into the current one.
  std::int16_t box =
      windows_.OpenWindow(0, 0, static_cast<std::uint8_t>(std::min(width + 8, cols - 2)),
                          static_cast<std::uint8_t>(height), "S T O P !"_cp);
  if (!text1.Empty()) writer_.WriteCentred(2, text1, "R");
  if (!text2.Empty()) writer_.WriteCentred(3, text2, "H");
  PressAnyKey(0, screen_.info.WinHeight, "L");
  windows_.CloseWindow(box);
}

}  // namespace kamrel::windows
