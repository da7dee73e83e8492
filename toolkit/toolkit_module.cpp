#include "toolkit/toolkit_module.h"

namespace kamrel::toolkit {

ToolkitModule::ToolkitModule(platform::Platform& machine, screen::ScreenModule& screen)
    : control(machine, screen, writer, windows),
      writer(screen, control),
      windows(screen, writer, control),
      keyboard(machine, screen, control, writer),
      boxes(screen, writer, windows, keyboard),
      markup(screen, writer),
      editor(screen, writer, keyboard),
      input(screen, writer, windows, keyboard, markup, editor) {
  control.InstallExitProc();
  // The checked file operations' error code is cleared here once they exist.
  screen.display.BlinkOff();
  keyboard.InitKeyboard();
  // MSGPATH is read here once the I/O error texts exist.
}

}  // namespace kamrel::toolkit
