// The keys of a keyboard as the keyboard BIOS reported them: one word of
// scan code and ASCII code a key, with the shift state. A backend names the
// key pressed by its place on the board (KeyPlace, after the US layout, as
// SDL's scancodes and the browser's KeyboardEvent.code do), the modifiers
// held and the letter its layout puts there; the text the key typed follows
// apart, as both deliver it. Keys that type text give that text in code
// page 437 (so a German layout gives Ä Ö Ü ß) with the scan code of the key
// pressed; the keypad follows NumLock (Shift inverting it); Ctrl and Alt
// with a letter go by the letter the layout puts on the key. Ctrl+C and
// Ctrl+Pause are Ctrl-Break.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/machine/machine_input.h"

namespace kamrel::platform {

constexpr std::uint16_t KeyWord(std::uint8_t scan, std::uint8_t ascii) {
  return static_cast<std::uint16_t>(scan << 8 | ascii);
}

// The scan code of the key that types `c` on the US board, shifted or not;
// 0 for a character no key types.
std::uint8_t UsScanOf(char c);

// Ctrl or Alt with the key whose unshifted US character is `c`: the BIOS
// word, nothing where the BIOS had none.
std::optional<std::uint16_t> CtrlWord(char c);
std::optional<std::uint16_t> AltWord(char c);

// The cursor block, and the keypad without NumLock.
enum class EditKey : std::uint8_t { Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del };
// The BIOS has no Ctrl codes of its own for Up, Down, Ins and Del.
std::uint16_t EditWord(EditKey key, bool ctrl);

// F1 to F10 (`index` 0 to 9); Ctrl before Alt before Shift, as the BIOS chose.
std::uint16_t FunctionWord(int index, bool shift, bool ctrl, bool alt);

// A keypad digit key (0 to 9, 10 the point) as it was with NumLock on, and
// its cursor function otherwise; nothing for 5 without NumLock.
std::optional<std::uint16_t> KeypadWord(int key, bool numlock, bool ctrl);

// The keys that type no text of their own.
enum class ControlKey : std::uint8_t {
  Esc,
  Backspace,
  Tab,
  Enter,
  KeypadEnter,
  KeypadPlus,
  KeypadMinus,
  KeypadStar,
  KeypadSlash
};
// 0 where the combination gives nothing.
std::uint16_t ControlWord(ControlKey key, bool shift, bool ctrl);

// A key by its place on the board.
struct KeyPlace {
  enum class Kind : std::uint8_t {
    Typing,    // a key of the typewriter block: Us, or Scan where the US board has none
    Function,  // F1 to F12: Index 0 to 11
    Edit,      // Edit
    Keypad,    // a keypad digit or its point: Index 0 to 10
    Control,   // Control
    Pause,
    Modifier,  // Shift, Ctrl, Alt, the locks: nothing by themselves
    Other,     // a key the PC did not have
  };
  Kind What = Kind::Other;
  char Us = 0;            // Typing: the unshifted character of the US board, ' ' for the space bar
  std::uint8_t Scan = 0;  // Typing: the scan code, where Us does not give it
  int Index = 0;
  EditKey Edit = EditKey::Home;
  ControlKey Control = ControlKey::Esc;
};

struct KeyModifiers {
  bool LeftShift = false;
  bool RightShift = false;
  bool Ctrl = false;
  bool LeftAlt = false;
  bool RightAlt = false;  // Alt on the right, which many layouts make AltGr
  bool AltGr = false;     // reported as AltGr itself
  bool NumLock = false;
  bool CapsLock = false;
};

// The keyboard between its events and the BIOS words: a key that may type
// text waits for that text, which comes apart from it. What comes out are
// keys and Ctrl-Break, as the machine takes them.
class PcKeyboard {
 public:
  // A key pressed, or repeated. `layout_letter`: the ASCII letter, digit or
  // sign the layout puts on the key, 0 for none (an umlaut, say).
  void KeyDown(const KeyPlace& place, const KeyModifiers& mods, char layout_letter,
               std::vector<MachineInput>& out);
  // Text (UTF-8) that the key pressed last typed, or text of no key.
  void Text(const char* utf8, std::vector<MachineInput>& out);
  // After a batch of events: a key that may have typed text but did not
  // stands for itself.
  void Flush(std::vector<MachineInput>& out);

 private:
  std::uint16_t text_scan_ = 0;  // the key whose text is to come
  std::uint8_t text_shift_ = 0;
  bool swallow_text_ = false;  // the key pressed last was taken as a key, its text is not
  // Right Alt is AltGr on many layouts: an Alt key only when it types its
  // own letter or nothing.
  bool alt_pending_ = false;
  MachineInput alt_key_;
  char alt_letter_ = 0;
};

}  // namespace kamrel::platform
