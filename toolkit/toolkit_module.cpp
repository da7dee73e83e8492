#include "toolkit/toolkit_module.h"

namespace kamrel::toolkit {

ToolkitModule::ToolkitModule(platform::Platform& machine, screen::ScreenModule& screen)
    : control(machine, screen, writer, windows),
      writer(screen, control),
      windows(screen, writer, control),
      keyboard(machine, screen, control, writer),
      boxes(screen, writer, windows, keyboard),
      markup(screen, writer) {
  control.InstallExitProc();
  screen.display.BlinkOff();
  keyboard.InitKeyboard();
}

}  // namespace kamrel::toolkit
