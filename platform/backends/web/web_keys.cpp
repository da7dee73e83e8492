/*
 * Turns a browser's key-down into machine input. PlaceOfCode finds the key's physical place from
 * its code, while KeyDown works out from the key's text whether a character was typed. Place,
 * modifiers and letter then go to keyboard_, followed by the typed text and a flush, and the
 * results are appended to the caller's list.
 */
#include "platform/backends/web/web_keys.h"

#include <string>

#include "base/key_codes.h"

namespace kamrel::platform {

namespace {

struct NamedPlace {
  std::string_view Code;
  KeyPlace::Kind What;
  char Us = 0;
  int Index = 0;
};

KeyPlace Edit(EditKey key) {
  KeyPlace place;
  place.What = KeyPlace::Kind::Edit;
  place.Edit = key;
  return place;
}

KeyPlace Control(ControlKey key) {
  KeyPlace place;
  place.What = KeyPlace::Kind::Control;
  place.Control = key;
  return place;
}

// A place in the typewriter block is named by its US character, whatever the user's layout prints
// there; a key without one passes 0 and a scan code.
KeyPlace Typing(char us, std::uint8_t scan = 0) {
  KeyPlace place;
  place.What = KeyPlace::Kind::Typing;
  place.Us = us;
  place.Scan = scan;
  return place;
}

// The typewriter block's signs, by the names the browser gives their places.
constexpr std::pair<std::string_view, char> kSigns[] = {
    {"Minus", '-'},      {"Equal", '='},     {"BracketLeft", '['}, {"BracketRight", ']'},
    {"Backslash", '\\'}, {"IntlHash", '\\'}, {"Semicolon", ';'},   {"Quote", '\''},
    {"Backquote", '`'},  {"Comma", ','},     {"Period", '.'},      {"Slash", '/'},
    {"Space", ' '},
};

constexpr std::pair<std::string_view, EditKey> kEditKeys[] = {
    {"Home", EditKey::Home},      {"ArrowUp", EditKey::Up},       {"PageUp", EditKey::PgUp},
    {"ArrowLeft", EditKey::Left}, {"ArrowRight", EditKey::Right}, {"End", EditKey::End},
    {"ArrowDown", EditKey::Down}, {"PageDown", EditKey::PgDn},    {"Insert", EditKey::Ins},
    {"Delete", EditKey::Del},
};

// The keypad's Enter and arithmetic keys belong here, while its digits and point become Keypad
// places.
constexpr std::pair<std::string_view, ControlKey> kControlKeys[] = {
    {"Escape", ControlKey::Esc},
    {"Backspace", ControlKey::Backspace},
    {"Tab", ControlKey::Tab},
    {"Enter", ControlKey::Enter},
    {"NumpadEnter", ControlKey::KeypadEnter},
    {"NumpadAdd", ControlKey::KeypadPlus},
    {"NumpadSubtract", ControlKey::KeypadMinus},
    {"NumpadMultiply", ControlKey::KeypadStar},
    {"NumpadDivide", ControlKey::KeypadSlash},
};

constexpr std::string_view kModifiers[] = {
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft",    "AltRight",
    "MetaLeft",  "MetaRight",  "NumLock",     "CapsLock",     "ScrollLock", "AltGraph",
};

bool StartsWith(std::string_view text, std::string_view head) {
  // substr stops at the end of the text, so a text shorter than `head` compares unequal.
  return text.substr(0, head.size()) == head;
}

// The number after `head`, for names like "F7" and "Numpad4"; -1 for none.
int NumberAfter(std::string_view code, std::string_view head) {
  // One or two characters may follow, which keeps the number below 100: "F12" gives 12, "F" and
  // "F123" give -1.
  if (!StartsWith(code, head) || code.size() == head.size() || code.size() > head.size() + 2) {
    return -1;
  }
  int number = 0;
  for (const char c : code.substr(head.size())) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

// Codes are compared whole and with case. A name found nowhere comes back as a default KeyPlace,
// not as an error.
KeyPlace PlaceOfCode(std::string_view code) {
  KeyPlace place;
  // The size is tested first, so that code[3] exists.
  if (code.size() == 4 && StartsWith(code, "Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return Typing(static_cast<char>(code[3] - 'A' + 'a'));
  }
  if (code.size() == 6 && StartsWith(code, "Digit") && code[5] >= '0' && code[5] <= '9') {
    return Typing(code[5]);
  }
  // Index counts from 0, so "F1" gives 0 and "F12" gives 11; "F13" falls through to the tables and
  // matches none.
  if (const int f = NumberAfter(code, "F"); f >= 1 && f <= 12) {
    place.What = KeyPlace::Kind::Function;
    place.Index = f - 1;
    return place;
  }
  if (const int digit = NumberAfter(code, "Numpad"); digit >= 0 && digit <= 9) {
    place.What = KeyPlace::Kind::Keypad;
    place.Index = digit;
    return place;
  }
  if (code == "NumpadDecimal") {
    place.What = KeyPlace::Kind::Keypad;
    // The point follows the digits, which take 0 to 9.
    place.Index = 10;
    return place;
  }
  if (code == "IntlBackslash") return Typing(0, keys::scan::kNonUsBackslash);
  for (const auto& [name, us] : kSigns) {
    if (code == name) return Typing(us);
  }
  for (const auto& [name, key] : kEditKeys) {
    if (code == name) return Edit(key);
  }
  for (const auto& [name, key] : kControlKeys) {
    if (code == name) return Control(key);
  }
  for (const std::string_view name : kModifiers) {
    if (code == name) {
      place.What = KeyPlace::Kind::Modifier;
      return place;
    }
  }
  if (code == "Pause") place.What = KeyPlace::Kind::Pause;
  return place;
}

void WebKeys::KeyDown(const BrowserKey& key, std::vector<MachineInput>& out) {
  // A key whose `key` is one character typed it; longer values name keys
  // ("Enter", "Dead", "Unidentified").
  const std::string_view text = key.Key;
  std::size_t length = 0;
  if (!text.empty()) {
    const auto lead = static_cast<std::uint8_t>(text[0]);
    // The length of a UTF-8 character by its first byte. "é" starts with 0xC3, so 2, and fills its
    // two bytes: typed. "Enter" gives 1 against a size of 5: a name.
    length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  }
  const bool types = length != 0 && length == text.size();
  // Stays 0 for named keys and for characters beyond ASCII. Place and letter can differ: on a
  // German layout the code "KeyY" has the place 'y' and the letter 'z'.
  char letter = 0;
  if (types && length == 1) {
    letter = text[0];
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  }
  const KeyPlace place = PlaceOfCode(key.Code);
  KeyModifiers mods = key.Mods;
  if (place.What == KeyPlace::Kind::Keypad) {
    // The browser has applied NumLock already (and Shift turning it round):
    // a digit or point typed is NumLock in effect. Not every way of sending
    // keys tells the lock itself.
    const bool shifted = mods.LeftShift || mods.RightShift;
    // A 4 typed without Shift gives true != false, so on; "ArrowLeft" with Shift gives false !=
    // true, also on. A digit with Shift, or an arrow without, means off.
    mods.NumLock = types != shifted;
  }
  keyboard_.KeyDown(place, mods, letter, out);
  // The copy supplies the terminating zero that c_str() promises and a string_view does not.
  if (types) keyboard_.Text(std::string(text).c_str(), out);
  keyboard_.Flush(out);
}

}  // namespace kamrel::platform
