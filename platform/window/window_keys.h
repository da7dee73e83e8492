// SDL's keyboard events as the keyboard BIOS reported keys: one word of
// scan code and ASCII code a key, with the shift state. Keys that type text
// give that text in code page 437 (so a German layout gives Ä Ö Ü ß) with
// the scan code of the key pressed; the keypad follows NumLock (Shift
// inverting it); Ctrl and Alt with a letter go by the letter the layout puts
// on the key, as the program names them so. Ctrl+C and Ctrl+Pause are
// Ctrl-Break; F11 belongs to the window, not the program.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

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
  std::uint16_t text_scan_ = 0;  // the key whose text is to come
  std::uint8_t text_shift_ = 0;
  bool swallow_text_ = false;  // the key pressed last was taken as a key, its text is not
  // Right Alt is AltGr on many layouts: an Alt key only when it types its
  // own letter or nothing.
  bool alt_pending_ = false;
  WindowKey alt_key_;
  char alt_letter_ = 0;
};

}  // namespace kamrel::platform
