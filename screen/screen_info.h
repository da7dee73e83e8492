// The records the screen module's parts share: the current window and
// text state through which every direct writer addresses the page, what the
// display detection found, and the two switches of the hot keys.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kamrel::screen {

struct ScreenInfo {
  std::uint8_t WinLeft = 0;  // current window, 0-based screen corners, inclusive
  std::uint8_t WinTop = 0;
  std::uint8_t WinRight = 79;
  std::uint8_t WinBottom = 24;
  std::uint8_t WinWidth = 80;
  std::uint8_t WinHeight = 25;
  std::uint8_t ScreenCols = 80;
  std::uint8_t ScreenRows = 25;
  std::uint16_t ScreenBytes = 4000;
  std::uint8_t* VideoPtr = nullptr;  // first cell of the active page
  std::uint16_t VideoSegment = 0xB000;
  std::uint8_t VideoPage = 0;
  std::uint8_t SavedX = 0;  // cursor inside the window, in saved copies only
  std::uint8_t SavedY = 0;
  std::uint8_t BlankChar = ' ';
  std::uint8_t CurAttr = 0x07;
  std::uint8_t ColourSetIndex = 0;

  // Address of a cell in 0-based screen coordinates: character, then attribute.
  std::uint8_t* Cell(int col, int row) const { return VideoPtr + (row * ScreenCols + col) * 2; }
};

enum class DisplayAdapter : std::uint8_t { Mda = 0, Hgc = 1, Cga = 2, Mcga = 3, Ega = 4, Vga = 5 };

inline constexpr std::array<std::string_view, 6> kAdapterNames = {"MDA",  "HGC", "CGA",
                                                                  "MCGA", "EGA", "VGA"};

struct DisplayState {
  DisplayAdapter Adapter = DisplayAdapter::Mda;
  std::uint8_t VideoMode = 7;
  bool ColourMode = false;
  std::uint8_t CellBottom = 14;  // last scan line of a character cell
  bool BlinkHard = false;
  bool SnowWanted = false;
  std::uint8_t ModeControl = 0;  // last value written to the CGA mode-control port
};

// Toggled by the keyboard layer's hot keys, read by the speaker and mouse.
struct HotKeySwitches {
  std::uint8_t SoundEnabled = 1;
  std::uint8_t MouseEnabled = 0;
};

}  // namespace kamrel::screen
