#include "platform/backends/desktop/window_keys.h"

#include "base/key_codes.h"

namespace kamrel::platform {

namespace {

using namespace keys;

// Where each SDL scancode sits on the PC's board.
KeyPlace PlaceOf(SDL_Scancode key) {
  using Kind = KeyPlace::Kind;
  KeyPlace place;
  auto typing = [&](char us, std::uint8_t scan = 0) {
    place.What = Kind::Typing;
    place.Us = us;
    place.Scan = scan;
  };
  auto edit = [&](EditKey edit) {
    place.What = Kind::Edit;
    place.Edit = edit;
  };
  auto control = [&](ControlKey control) {
    place.What = Kind::Control;
    place.Control = control;
  };
  if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
    typing(static_cast<char>('a' + (key - SDL_SCANCODE_A)));
  } else if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_9) {
    typing(static_cast<char>('1' + (key - SDL_SCANCODE_1)));
  } else if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F12) {
    place.What = Kind::Function;
    place.Index = key - SDL_SCANCODE_F1;
  } else if (key >= SDL_SCANCODE_KP_1 && key <= SDL_SCANCODE_KP_9) {
    place.What = Kind::Keypad;
    place.Index = key - SDL_SCANCODE_KP_1 + 1;
  }
  switch (key) {
    case SDL_SCANCODE_0: typing('0'); break;
    case SDL_SCANCODE_MINUS: typing('-'); break;
    case SDL_SCANCODE_EQUALS: typing('='); break;
    case SDL_SCANCODE_LEFTBRACKET: typing('['); break;
    case SDL_SCANCODE_RIGHTBRACKET: typing(']'); break;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: typing('\\'); break;  // the same place on ISO boards
    case SDL_SCANCODE_SEMICOLON: typing(';'); break;
    case SDL_SCANCODE_APOSTROPHE: typing('\''); break;
    case SDL_SCANCODE_GRAVE: typing('`'); break;
    case SDL_SCANCODE_COMMA: typing(','); break;
    case SDL_SCANCODE_PERIOD: typing('.'); break;
    case SDL_SCANCODE_SLASH: typing('/'); break;
    case SDL_SCANCODE_SPACE: typing(' '); break;
    case SDL_SCANCODE_NONUSBACKSLASH: typing(0, scan::kNonUsBackslash); break;
    case SDL_SCANCODE_ESCAPE: control(ControlKey::Esc); break;
    case SDL_SCANCODE_BACKSPACE: control(ControlKey::Backspace); break;
    case SDL_SCANCODE_TAB: control(ControlKey::Tab); break;
    case SDL_SCANCODE_RETURN: control(ControlKey::Enter); break;
    case SDL_SCANCODE_KP_ENTER: control(ControlKey::KeypadEnter); break;
    case SDL_SCANCODE_KP_PLUS: control(ControlKey::KeypadPlus); break;
    case SDL_SCANCODE_KP_MINUS: control(ControlKey::KeypadMinus); break;
    case SDL_SCANCODE_KP_MULTIPLY: control(ControlKey::KeypadStar); break;
    case SDL_SCANCODE_KP_DIVIDE: control(ControlKey::KeypadSlash); break;
    case SDL_SCANCODE_HOME: edit(EditKey::Home); break;
    case SDL_SCANCODE_UP: edit(EditKey::Up); break;
    case SDL_SCANCODE_PAGEUP: edit(EditKey::PgUp); break;
    case SDL_SCANCODE_LEFT: edit(EditKey::Left); break;
    case SDL_SCANCODE_RIGHT: edit(EditKey::Right); break;
    case SDL_SCANCODE_END: edit(EditKey::End); break;
    case SDL_SCANCODE_DOWN: edit(EditKey::Down); break;
    case SDL_SCANCODE_PAGEDOWN: edit(EditKey::PgDn); break;
    case SDL_SCANCODE_INSERT: edit(EditKey::Ins); break;
    case SDL_SCANCODE_DELETE: edit(EditKey::Del); break;
    case SDL_SCANCODE_KP_0:
      place.What = Kind::Keypad;
      place.Index = 0;
      break;
    case SDL_SCANCODE_KP_PERIOD:
      place.What = Kind::Keypad;
      place.Index = 10;
      break;
    case SDL_SCANCODE_PAUSE: place.What = Kind::Pause; break;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_SCROLLLOCK: place.What = Kind::Modifier; break;
    default: break;
  }
  return place;
}

KeyModifiers ModifiersOf(Uint16 mod) {
  KeyModifiers mods;
  mods.LeftShift = mod & KMOD_LSHIFT;
  mods.RightShift = mod & KMOD_RSHIFT;
  mods.Ctrl = mod & KMOD_CTRL;
  mods.LeftAlt = mod & KMOD_LALT;
  mods.RightAlt = mod & KMOD_RALT;
  mods.AltGr = mod & KMOD_MODE;
  mods.NumLock = mod & KMOD_NUM;
  mods.CapsLock = mod & KMOD_CAPS;
  return mods;
}

}  // namespace

bool WindowKeys::KeyDown(const SDL_Keysym& key, std::vector<MachineInput>& out) {
  if (key.scancode == SDL_SCANCODE_F11) {
    keyboard_.Flush(out);
    return false;
  }
  const char letter = key.sym >= 0 && key.sym < 0x80 ? static_cast<char>(key.sym) : 0;
  keyboard_.KeyDown(PlaceOf(key.scancode), ModifiersOf(key.mod), letter, out);
  return true;
}

void WindowKeys::Text(const char* utf8, std::vector<MachineInput>& out) {
  keyboard_.Text(utf8, out);
}

void WindowKeys::Flush(std::vector<MachineInput>& out) { keyboard_.Flush(out); }

}  // namespace kamrel::platform
