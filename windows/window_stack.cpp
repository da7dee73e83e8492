#include "windows/window_stack.h"

namespace kamrel::windows {

struct WindowRec {
  std::int16_t Handle = 0;
  std::uint8_t Blank = ' ';
  std::uint8_t ColourIndex = 0;
};

WindowStack::WindowStack(screen::ScreenModule& screen, TextWriter& writer,
                         ProgramControl& control)
    : screen_(screen), writer_(writer), control_(control) {}

WindowStack::~WindowStack() = default;

void WindowStack::SetWindowBlankChar(std::uint8_t c) {
  screen_.text.SetBlankChar(c);
  if (TopWindow != nullptr) TopWindow->Blank = c;
}

void WindowStack::SetWindowColourIndex(std::uint8_t index) {
  screen_.text.SetColourSetIndex(index);
  if (TopWindow != nullptr) TopWindow->ColourIndex = index;
}

void WindowStack::ResetWindowColourIndex() { SetWindowColourIndex(0); }

void WindowStack::DisposeWindows() { TopWindow = nullptr; }

}  // namespace kamrel::windows
