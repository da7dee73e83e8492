// The text user-interface toolkit and the window module it shares its
// start-up and exit with: the objects, built in the order they need each
// other, and the start-up that puts the exit procedure in place, turns
// blink off and takes over the keyboard.
#pragma once

#include "platform/machine/platform.h"
#include "screen/screen_module.h"
#include "toolkit/input_box.h"
#include "toolkit/keyboard.h"
#include "toolkit/line_editor.h"
#include "toolkit/markup.h"
#include "windows/checked_files.h"
#include "windows/error_texts.h"
#include "windows/message_boxes.h"
#include "windows/program_control.h"
#include "windows/text_writer.h"
#include "windows/window_stack.h"

namespace kamrel::toolkit {

class ToolkitModule {
 public:
  ToolkitModule(platform::Platform& machine, screen::ScreenModule& screen);
  ToolkitModule(const ToolkitModule&) = delete;
  ToolkitModule& operator=(const ToolkitModule&) = delete;

  windows::ProgramControl control;
  windows::TextWriter writer;
  windows::WindowStack windows;
  Keyboard keyboard;
  windows::MessageBoxes boxes;
  windows::CheckedFiles files;
  windows::IoErrorTexts error_texts;
  Markup markup;
  LineEditor editor;
  InputDialog input;
};

}  // namespace kamrel::toolkit
