// The stack of overlapping text windows. Every window keeps an image of
// the cells it occupies and a mask of the cells others hide, so the stack
// gives the screen back by itself when windows close.
#pragma once

#include <cstdint>

#include "screen/screen_module.h"
#include "windows/program_control.h"
#include "windows/text_writer.h"

namespace kamrel::windows {

struct WindowRec;

class WindowStack {
 public:
  WindowStack(screen::ScreenModule& screen, TextWriter& writer, ProgramControl& control);
  ~WindowStack();
  WindowStack(const WindowStack&) = delete;
  WindowStack& operator=(const WindowStack&) = delete;

  void SetWindowBlankChar(std::uint8_t c);
  void SetWindowColourIndex(std::uint8_t index);
  void ResetWindowColourIndex();
  void DisposeWindows();

  WindowRec* TopWindow = nullptr;

 private:
  screen::ScreenModule& screen_;
  TextWriter& writer_;
  ProgramControl& control_;
};

}  // namespace kamrel::windows
