#include "windows/window_stack.h"

namespace kamrel::windows {

WindowStack::WindowStack(screen::ScreenModule& screen, TextWriter& writer,
                         ProgramControl& control)
    : screen_(screen), writer_(writer), control_(control) {}

WindowStack::~WindowStack() = default;

void WindowStack::InitWindows() {}

std::int16_t WindowStack::OpenWindowStyled(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                                           std::uint8_t, std::uint8_t, const AttrQuad&,
                                           const AttrQuad&, const AttrQuad&, std::string_view,
                                           std::string_view) {
  return -1;
}

std::int16_t WindowStack::OpenWindow(std::uint8_t x, std::uint8_t y, std::uint8_t width,
                                     std::uint8_t height, std::string_view title) {
  return OpenWindowStyled(x, y, width, height, screen_.info.BlankChar, screen_.info.ColourSetIndex,
                          screen::kDefaultColourSet, kDefaultFrameAttrs, kDefaultTitleAttrs,
                          kDefaultFrame, title);
}

void WindowStack::CloseWindow(std::int16_t&) {}
bool WindowStack::SelectWindow(std::int16_t) { return false; }
bool WindowStack::SelectNextWindow() { return false; }
bool WindowStack::FindWindow(std::int16_t, WindowRec*&) { return false; }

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
