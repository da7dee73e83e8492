// The screen and machine module: its parts, started in their order and
// shut down by its exit procedure (mouse off, timer restored, display
// restored).
#pragma once

#include "platform/machine/platform.h"
#include "screen/adapter_report.h"
#include "screen/display.h"
#include "screen/environment.h"
#include "screen/mouse.h"
#include "screen/screen_info.h"
#include "screen/sound.h"
#include "screen/text_screen.h"
#include "screen/timer.h"

namespace kamrel::screen {

class ScreenModule {
 public:
  // The module's start-up; ends the program when the adapter report is asked for.
  explicit ScreenModule(platform::Platform& machine);
  ScreenModule(const ScreenModule&) = delete;
  ScreenModule& operator=(const ScreenModule&) = delete;

  platform::Platform& machine;
  Environment environment;
  HotKeySwitches switches;
  ScreenInfo info;
  DisplayState display_state;
  Mouse mouse;
  TextScreen text;
  Display display;
  Sound sound;
  Timer timer;
  AdapterReport adapter_report;

 private:
  void ExitProc();

  platform::ExitProcedure saved_exit_proc_;
};

}  // namespace kamrel::screen
