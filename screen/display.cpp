/*
 * Records adapter, video mode, page and screen size in the shared ScreenInfo and DisplayState at
 * start-up, and puts mode, page and cursor back at exit. ReadVideoState is the common step: it
 * copies what the platform reports and passes the new dimensions to the text window and the mouse
 * range, so it runs again after a mode change. InitScreen has to come before RestoreScreen, which
 * relies on the values saved there.
 */
#include "screen/display.h"

#include <array>

#include "screen/formatting.h"

namespace kamrel::screen {

namespace {

// Scan lines of a character cell by adapter (the MDA's entry is what the
// program has always used for it).
constexpr std::array<std::uint8_t, 6> kCellHeight = {4, 14, 8, 14, 14, 16};

// The CGA mode-control values for text modes 0 to 3.
constexpr std::array<std::uint8_t, 4> kModeControlBlinkOn = {0x2C, 0x28, 0x2D, 0x29};
// These are the blink-on values with bit 5 cleared: mode 3 has 0x29 above and 0x09 here.
constexpr std::array<std::uint8_t, 4> kModeControlBlinkOff = {0x0C, 0x08, 0x0D, 0x09};

bool IsColourMode(std::uint8_t mode) {
  return mode == 1 || mode == 3 || mode == 4 || mode == 13 || mode == 14 || mode == 16;
}

std::uint16_t VideoSegment(std::uint8_t mode, std::uint8_t page) {
  switch (mode) {
    case 0:
    // A segment counts units of 16 bytes, so with pages of 2048 bytes page 1 starts at 0xB800 +
    // 128 = 0xB880.
    case 1: return static_cast<std::uint16_t>(0xB800 + page * 2048 / 16);
    case 2:
    case 3: return static_cast<std::uint16_t>(0xB800 + page * 4096 / 16);
    case 5:
    case 6:
    case 0x23: return 0xB800;
    case 7: return static_cast<std::uint16_t>(0xB000 + page * 4096 / 16);
    case 13:
    case 14:
    case 15:
    case 16: return 0xA000;
    default: return 0xB000;
  }
}

DisplayAdapter FromPlatform(platform::Adapter card) {
  // The cast goes by number, so both enumerations must give an adapter the same value.
  return static_cast<DisplayAdapter>(static_cast<std::uint8_t>(card));
}

}  // namespace

Display::Display(platform::Platform& machine, ScreenInfo& info, DisplayState& state,
                 TextScreen& text, Mouse& mouse, const Environment& environment)
    : machine_(machine),
      info_(info),
      state_(state),
      text_(text),
      mouse_(mouse),
      environment_(environment) {}

void Display::ReadVideoState() {
  state_.VideoMode = machine_.VideoMode();
  info_.ScreenCols = machine_.ScreenCols();
  info_.VideoPage = machine_.ActivePage();
  state_.ColourMode = IsColourMode(state_.VideoMode);
  info_.VideoSegment = VideoSegment(state_.VideoMode, info_.VideoPage);
  info_.VideoPtr = machine_.VideoMemory();
  info_.ScreenRows = state_.VideoMode < 0x23 ? 25 : machine_.ScreenRows();
  // Two bytes for each cell, character and attribute: 80 columns by 25 rows make 4000.
  info_.ScreenBytes = static_cast<std::uint16_t>(info_.ScreenCols * info_.ScreenRows * 2);
  text_.SetWindow(1, 1, info_.ScreenCols, info_.ScreenRows);
  mouse_.SetMouseRange(1, 1, info_.ScreenCols, info_.ScreenRows);
}

void Display::DetectDisplay() {
  ReadVideoState();
  const DisplayAdapter reported = FromPlatform(machine_.DisplayCard());
  if (state_.VideoMode == 7) {
    state_.Adapter = reported == DisplayAdapter::Hgc ? DisplayAdapter::Hgc : DisplayAdapter::Mda;
  } else {
    state_.Adapter = reported;
  }
  // The adapter's number indexes the table, so it must stay below 6. A height of 16 gives 15, the
  // bottom line counted from 0.
  state_.CellBottom =
      static_cast<std::uint8_t>(kCellHeight[static_cast<std::uint8_t>(state_.Adapter)] - 1);
}

void Display::InitScreen() {
  ReadVideoState();
  // Cursor shape, mode and page are saved before ClearWindow and before VideoMode is overwritten
  // below, as RestoreScreen needs the state found at start-up.
  text_.GetCursorShape(saved_cursor_start_, saved_cursor_end_);
  saved_mode_ = state_.VideoMode;
  saved_page_ = info_.VideoPage;
  DetectDisplay();
  text_.ClearWindow();
  const bool ega_class =
      state_.Adapter == DisplayAdapter::Mcga || state_.Adapter == DisplayAdapter::Ega;
  state_.BlinkHard = ega_class && UpperStr(environment_.GetEnv(kBlinkSwitchVariable)) == "HARD";
  state_.SnowWanted = UpperStr(environment_.GetEnv(kCheckSnowVariable)) == "TRUE";
  if (state_.BlinkHard && state_.Adapter == DisplayAdapter::Mcga) {
    // From here on the MCGA counts as an EGA, while CellBottom keeps the height DetectDisplay took
    // from the MCGA entry.
    state_.Adapter = DisplayAdapter::Ega;
  }
  // Only recorded, the mode itself stays; an exit in another mode sets it back.
  const bool monochrome_card =
      state_.Adapter == DisplayAdapter::Mda || state_.Adapter == DisplayAdapter::Hgc;
  state_.VideoMode = monochrome_card ? 7 : 3;
}

void Display::RestoreScreen() {
  if (info_.VideoPage != saved_page_ || state_.VideoMode != saved_mode_) {
    SetVideoModePage(saved_page_, saved_mode_);
  }
  text_.SetCursorShape(saved_cursor_start_, saved_cursor_end_);
}

void Display::SetVideoModePage(std::uint8_t page, std::uint8_t mode) {
  const std::uint16_t token = text_.BeginScreenWrite();
  machine_.SetActivePage(page);
  state_.VideoMode = mode;
  machine_.SetVideoMode(mode);
  ReadVideoState();
  ApplySnowCheck();
  text_.EndScreenWrite(token);
}

void Display::ApplySnowCheck() {
  machine_.CheckSnow =
      state_.SnowWanted && state_.Adapter == DisplayAdapter::Cga && state_.VideoMode == 3;
}

void Display::SetBlink(bool on) {
  // The mode tables have four entries, so the test for mode 3 or lower also guards the index.
  if (state_.Adapter == DisplayAdapter::Cga && state_.VideoMode <= 3) {
    state_.ModeControl = (on ? kModeControlBlinkOn : kModeControlBlinkOff)[state_.VideoMode];
  }
  machine_.SetBlink(on);
}

void Display::BlinkOn() { SetBlink(true); }
void Display::BlinkOff() { SetBlink(false); }

}  // namespace kamrel::screen
