// The processor detection and the display report that /ShowAdapter prints
// before the game starts, for users whose screen shows wrongly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/platform.h"
#include "screen/screen_info.h"
#include "screen/text_screen.h"

namespace kamrel::screen {

inline constexpr std::array<std::string_view, 6> kCpuNames = {"iAPX 88",  "iAPX 86", "iAPX 286",
                                                              "iAPX 386", "NEC V20", "NEC V30"};

// Whether the program's parameters ask for the report: the first is
// exactly /ShowAdapter.
bool AdapterReportAsked(const std::vector<std::string>& arguments);

class AdapterReport {
 public:
  AdapterReport(platform::Platform& machine, const ScreenInfo& info, const DisplayState& display,
                TextScreen& text);

  // Timing instructions tells nothing on this platform: with room for the
  // timing buffer the machine counts as a 386 on a 32-bit bus.
  void DetectCpu();
  // Prints the report and ends the program when it is asked for.
  void ShowWhenAsked();

  std::uint8_t CpuType = 0;
  std::uint8_t BusWidthCode = 0;

 private:
  void WriteLine(std::string_view text);

  platform::Platform& machine_;
  const ScreenInfo& info_;
  const DisplayState& display_;
  TextScreen& text_;
};

}  // namespace kamrel::screen
