/*
 * Modal dialogs drawn through the text writer. A question box is measured, opened, drawn and then
 * polled for keys and clicks until an answer comes; one layout struct carries the button columns
 * from the drawing to the hit test, so the drawing must come first. A stop box pads its lines to
 * one width and waits for a key or a mouse button. An empty question turns the question box into a
 * stop box.
 */
#include "windows/message_boxes.h"

#include <algorithm>
#include <optional>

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
constexpr std::string_view kYesLabel = "   Ja   "_cp;
constexpr std::string_view kNoLabel = "  Nein  "_cp;

// Enter becomes the fallback after the upper-casing, so the fallback must be upper case already.
// 'j' gives 'J', Esc gives 'N', and with fallback 0 Enter gives 0, which IsAnswer rejects.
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
  // The frame wants screen columns, the label window columns. WinLeft counts from 0, so with
  // WinLeft 20 and col 5 the frame starts in screen column 25 and the label one further in.
  writer_.PlaceFrame(static_cast<std::uint8_t>(info.WinLeft + col),
                     static_cast<std::uint8_t>(info.WinTop + row), kButtonWidth, kButtonHeight,
                     frame_chars, mode);
  writer_.WriteAt(static_cast<std::uint8_t>(col + 1), static_cast<std::uint8_t>(row + 1), label,
                  mode);
}

MessageBoxes::AskLayout MessageBoxes::LayOutAskBox(std::string_view line1, std::string_view line2,
                                                   std::string_view question) const {
  AskLayout layout;
  layout.Question = String255(question);
  layout.Question.Append(" (j/n) ? "_cp);
  const int cols = screen_.info.ScreenCols;
  layout.Line1 = String255(line1.substr(0, static_cast<std::size_t>(cols - 2)));
  layout.Line2 = String255(line2.substr(0, static_cast<std::size_t>(cols - 2)));
  // With two lines the question goes to row 5 and the buttons to rows 7 to 9 of a box 9 high; with
  // one, to row 4 and rows 6 to 8; with none, the defaults give row 2 and rows 4 to 6.
  if (!layout.Line1.Empty()) {
    layout.Height = layout.Line2.Empty() ? 8 : 9;
    layout.QuestionRow = layout.Line2.Empty() ? 4 : 5;
  }
  layout.ButtonsRow = layout.QuestionRow + 2;
  // A longest text of 45 characters gives 49, then 50; one of 20 ends at the minimum of 38. The
  // even width lets DrawAskBox share the space beside the buttons equally.
  int width = static_cast<int>(std::max(
                  {layout.Line1.Length(), layout.Line2.Length(), layout.Question.Length()})) +
              4;
  if (width % 2 != 0) ++width;
  layout.Width = Clamp(width, 38, cols - 2);
  return layout;
}

void MessageBoxes::DrawAskBox(AskLayout& layout, std::string_view mode1, std::string_view mode2,
                              std::string_view mode3, bool yes_lit, bool no_lit) {
  const int inner_width = screen_.info.WinWidth;
  const auto pad_width = static_cast<std::uint8_t>(
      std::max({static_cast<int>(layout.Line1.Length()), static_cast<int>(layout.Line2.Length()),
                inner_width - 8}));
  if (!layout.Line1.Empty()) {
    screen::PadCentre(layout.Line1, ' ', pad_width);
    writer_.WriteCentred(2, layout.Line1, mode1);
  }
  if (!layout.Line2.Empty()) {
    screen::PadCentre(layout.Line2, ' ', pad_width);
    writer_.WriteCentred(3, layout.Line2, mode2);
  }
  writer_.WriteCentred(static_cast<std::uint8_t>(layout.QuestionRow), layout.Question, mode3);
  // The buttons and the gap between them take 30 columns. In a box 38 wide they cover columns 5 to
  // 14 and 25 to 34, with 4 columns free on either side.
  layout.YesCol = (inner_width - 30) / 2 + 1;
  layout.NoCol = layout.YesCol + 20;
  DrawButton(layout.YesCol, layout.ButtonsRow, kYesLabel, kSingleFrame, yes_lit);
  DrawButton(layout.NoCol, layout.ButtonsRow, kNoLabel, kSingleFrame, no_lit);
}

std::uint8_t MessageBoxes::WaitForAnswer(const AskLayout& layout, std::uint8_t fallback) {
  screen::Mouse& mouse = screen_.mouse;
  const auto on_button = [&](int col) {
    return mouse.MouseWinX >= col && mouse.MouseWinX < col + kButtonWidth;
  };
  std::uint8_t key = 0;
  do {
    mouse.ResetMouseButtons();
    keys_.WaitKey(key);
    if (mouse.MouseButton() != 0 && mouse.MouseWinY >= layout.ButtonsRow &&
        mouse.MouseWinY < layout.ButtonsRow + kButtonHeight) {
      if (on_button(layout.YesCol)) {
        key = 'J';
        // A flag left by an earlier key must not mark the letter as a scan code.
        keys_.SetExtendedKey(0);
      } else if (on_button(layout.NoCol)) {
        key = 'N';
        keys_.SetExtendedKey(0);
      }
    }
    key = NormaliseAnswer(key, fallback);
  } while (!IsAnswer(key));
  return key;
}

bool MessageBoxes::AskBox(std::string_view line1, std::string_view line2, std::string_view question,
                          std::string_view mode1, std::string_view mode2, std::string_view mode3,
                          std::uint8_t default_answer) {
  if (question.empty()) {
    StopBox(line1, line2);
    return false;
  }
  // The default passes through the same mapping as a key: 'y' lights the yes button, 'n' or Esc
  // the no button. With a value such as 0 neither is lit, and Enter keeps the box waiting.
  const std::uint8_t fallback = NormaliseAnswer(default_answer, 0);
  const bool default_valid = IsAnswer(fallback);
  const bool yes_lit = default_valid && fallback != 'N';
  const bool no_lit = default_valid && fallback == 'N';

  AskLayout layout = LayOutAskBox(line1, line2, question);
  std::int16_t box = windows_.OpenWindow(0, 0, static_cast<std::uint8_t>(layout.Width),
                                         static_cast<std::uint8_t>(layout.Height), "S T O P !"_cp);
  // A window that cannot be opened counts as a no.
  if (box < 0) return false;
  DrawAskBox(layout, mode1, mode2, mode3, yes_lit, no_lit);

  screen_.text.HideCursor();
  std::optional<screen::MouseDialog> mouse_dialog;
  if (screen_.switches.MouseEnabled) mouse_dialog.emplace(screen_.mouse, false, true);
  const bool yes = WaitForAnswer(layout, fallback) != 'N';

  if (yes) {
    DrawButton(layout.YesCol, layout.ButtonsRow, kYesLabel, kDefaultFrame, yes_lit);
  } else {
    DrawButton(layout.NoCol, layout.ButtonsRow, kNoLabel, kDefaultFrame, no_lit);
  }
  screen_.machine.Delay(150);
  // The press that answered has to end here, or the next dialog could take it for a click of its
  // own.
  screen_.mouse.WaitMouseRelease();
  windows_.CloseWindow(box);
  mouse_dialog.reset();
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
  // On 80 columns, 20 characters give bars of 40 in a window of 48; 75 characters give 75 in a
  // window of 78, as the screen allows no more.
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
  // After a failed open the handle is negative and CloseWindow leaves it alone.
  windows_.CloseWindow(box);
}

void MessageBoxes::LiteralStopBox(std::string_view line1, std::string_view line2) {
  LiteralOutput literal(writer_);
  StopBox(line1, line2);
}

}  // namespace kamrel::windows
