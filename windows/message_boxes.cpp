#include "windows/message_boxes.h"

#include "platform/cp437.h"

namespace kamrel::windows {

using namespace kamrel::literals;

MessageBoxes::MessageBoxes(screen::ScreenModule& screen, TextWriter& writer,
                           WindowStack& windows, KeyInput& keys)
    : screen_(screen), writer_(writer), windows_(windows), keys_(keys) {}

void MessageBoxes::PressAnyKey(std::uint8_t x, std::uint8_t y, std::string_view mode) {
  screen_.text.HideCursor();
  writer_.WritePlaced(x, y, " Weiter mit Tastendruck. "_cp, mode);
  keys_.FlushKeys();
  std::uint8_t key = 0;
  do {
    keys_.WaitKey(key);
  } while (key == 0 && !screen_.mouse.ButtonDown());
  keys_.FlushKeys();
  screen_.text.ShowCursor();
}

bool MessageBoxes::AskYesNo(std::string_view question, std::uint8_t default_answer) {
  return AskBox({}, {}, question, {}, {}, "R", default_answer);
}

bool MessageBoxes::AskBox(std::string_view, std::string_view, std::string_view, std::string_view,
                          std::string_view, std::string_view, std::uint8_t) {
  return false;
}

void MessageBoxes::StopBox(std::string_view line1, std::string_view line2) {
  if (ReportMode != 2) return;
  writer_.WriteLine(line1.empty() ? line2 : line1);
  PressAnyKey(0, 0, "L");
}

}  // namespace kamrel::windows
