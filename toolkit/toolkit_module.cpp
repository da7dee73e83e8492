/*
 * Wires the toolkit's objects to one another, then makes the start-up calls in the constructor
 * body, where all members already exist.
 */
#include "toolkit/toolkit_module.h"

namespace kamrel::toolkit {

// Members are built in the header's declaration order, so control, windows, boxes and files are
// handed members not yet constructed; their constructors may bind these but must not call them.
ToolkitModule::ToolkitModule(platform::Platform& machine, screen::ScreenModule& screen)
    : control(machine, screen, writer, windows),
      writer(screen, control),
      windows(screen, writer, control, files, error_texts),
      keyboard(machine, screen, control, writer),
      boxes(screen, writer, windows, keyboard, files),
      files(machine, screen, control, writer, boxes, error_texts),
      error_texts(machine, files, boxes),
      markup(screen, writer),
      editor(screen, writer, keyboard),
      input(screen, writer, windows, keyboard, markup, editor) {
  control.InstallExitProc();
  screen.display.BlinkOff();
  keyboard.InitKeyboard();
  error_texts.ReadMsgPath(screen.environment);
}

}  // namespace kamrel::toolkit
