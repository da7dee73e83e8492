// SDL's keyboard events as the keyboard BIOS reported keys, through the
// PC keyboard's table (PcKeyboard): SDL's scancodes name the places on the
// board, its keycodes the layout's letters. F11 belongs to the window, not
// the program.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/devices/pc_keyboard.h"

namespace kamrel::platform {

struct WindowKey {
  enum class Kind : std::uint8_t { Key, Break, FullScreen };
  Kind What = Kind::Key;
  std::uint16_t Word = 0;  // Key: scan code high, ASCII low
  std::uint8_t Shift = 0;  // Key: the shift state that came with it
  bool operator==(const WindowKey&) const = default;
};

class WindowKeys {
 public:
  // A key pressed, or repeated by the keyboard.
  void KeyDown(const SDL_Keysym& key, std::vector<WindowKey>& out);
  // Text that the key pressed last typed.
  void Text(const char* utf8, std::vector<WindowKey>& out);
  // After a batch of events: a key that may have typed text but did not
  // stands for itself.
  void Flush(std::vector<WindowKey>& out);

 private:
  PcKeyboard keyboard_;
  std::vector<TypedKey> typed_;
};

}  // namespace kamrel::platform
