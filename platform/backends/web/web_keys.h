// The browser's keyboard events as the keyboard BIOS reported keys, through
// the PC keyboard's table (PcKeyboard): KeyboardEvent.code names the place on
// the board, KeyboardEvent.key the layout's letter or the text typed.
#pragma once

#include <string_view>
#include <vector>

#include "platform/devices/pc_keyboard.h"

namespace kamrel::platform {

// KeyboardEvent.code: where the key sits.
KeyPlace PlaceOfCode(std::string_view code);

// One keydown event: its code and key, and the modifiers of
// KeyboardEvent.getModifierState().
struct BrowserKey {
  std::string_view Code;
  std::string_view Key;
  KeyModifiers Mods;
};

class WebKeys {
 public:
  void KeyDown(const BrowserKey& key, std::vector<MachineInput>& out);

 private:
  PcKeyboard keyboard_;
};

}  // namespace kamrel::platform
