#include "screen/screen_module.h"

namespace kamrel::screen {

ScreenModule::ScreenModule(platform::Platform& machine)
    : machine(machine),
      environment(machine.EnvironmentBlock()),
      mouse(machine, info, display_state, switches),
      text(machine, info, display_state, mouse),
      display(machine, info, display_state, text, mouse, environment),
      sound(machine, switches),
      timer(machine),
      adapter_report(machine, info, display_state, text) {
  machine.Randomize();
  text.SetBlankChar(' ');
  display.InitScreen();
  adapter_report.DetectCpu();
  mouse.InitMouse();
  timer.InitTimer();
  saved_exit_proc_ = std::move(machine.ExitProc);
  machine.ExitProc = [this] { ExitProc(); };
  adapter_report.ShowWhenAsked();
}

void ScreenModule::ExitProc() {
  machine.ExitProc = std::move(saved_exit_proc_);
  mouse.ShutdownMouse();
  timer.ShutdownTimer();
  display.RestoreScreen();
}

}  // namespace kamrel::screen
