// Display detection at start-up and its undoing at exit: which adapter and
// text mode the program runs on, whether that is a colour mode, how tall a
// character cell is, and how attribute bit 7 is switched between blinking
// and bright background. The PC's detection calls are answered by what the
// platform reports about its display.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/machine/platform.h"
#include "screen/environment.h"
#include "screen/mouse.h"
#include "screen/screen_info.h"
#include "screen/text_screen.h"

namespace kamrel::screen {

// The environment variables the display reads: HARD makes attribute bit 7
// switch to bright background on EGA and better, TRUE asks for snow checking.
inline constexpr std::string_view kBlinkSwitchVariable = "BLINKSWITCH";
inline constexpr std::string_view kCheckSnowVariable = "CHECKSNOW";

class Display {
 public:
  Display(platform::Platform& machine, ScreenInfo& info, DisplayState& state, TextScreen& text,
          Mouse& mouse, const Environment& environment);

  void ReadVideoState();
  void DetectDisplay();
  void InitScreen();
  void RestoreScreen();
  void SetVideoModePage(std::uint8_t page, std::uint8_t mode);
  void ApplySnowCheck();
  void BlinkOn();
  void BlinkOff();

 private:
  void SetBlink(bool on);

  platform::Platform& machine_;
  ScreenInfo& info_;
  DisplayState& state_;
  TextScreen& text_;
  Mouse& mouse_;
  const Environment& environment_;
  std::uint8_t saved_cursor_start_ = 6;
  std::uint8_t saved_cursor_end_ = 7;
  std::uint8_t saved_mode_ = 3;
  std::uint8_t saved_page_ = 0;
};

}  // namespace kamrel::screen
