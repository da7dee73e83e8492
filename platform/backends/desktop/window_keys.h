// SDL's keyboard events as the keyboard BIOS reported keys, through the
// PC keyboard's table (PcKeyboard): SDL's scancodes name the places on the
// board, its keycodes the layout's letters. F11 belongs to the window, not
// the program: it gives no key.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/devices/pc_keyboard.h"

namespace kamrel::platform {

class WindowKeys {
 public:
  // A key pressed, or repeated by the keyboard. False for the window's own
  // key, F11, which switches it between full screen and a window.
  bool KeyDown(const SDL_Keysym& key, std::vector<MachineInput>& out);
  // Text that the key pressed last typed.
  void Text(const char* utf8, std::vector<MachineInput>& out);
  // After a batch of events: a key that may have typed text but did not
  // stands for itself.
  void Flush(std::vector<MachineInput>& out);

 private:
  PcKeyboard keyboard_;
};

}  // namespace kamrel::platform
