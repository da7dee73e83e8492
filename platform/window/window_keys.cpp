#include "platform/window/window_keys.h"

#include <array>
#include <initializer_list>
#include <optional>

#include "base/cp437.h"
#include "base/key_codes.h"

namespace kamrel::platform {

namespace {

using namespace keys;

constexpr std::uint16_t Word(std::uint8_t scan, std::uint8_t ascii) {
  return static_cast<std::uint16_t>(scan << 8 | ascii);
}

// The scan code the PC keyboard sent for each key, by its place on the
// board (SDL's scancodes name the places after the US layout).
constexpr std::array<std::uint8_t, SDL_NUM_SCANCODES> kScanOf = [] {
  std::array<std::uint8_t, SDL_NUM_SCANCODES> scan{};
  auto row = [&](std::uint8_t first, std::initializer_list<SDL_Scancode> keys) {
    for (const SDL_Scancode key : keys) scan[key] = first++;
  };
  row(scan::k1,
      {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
       SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_0,
       SDL_SCANCODE_MINUS, SDL_SCANCODE_EQUALS, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_TAB});
  row(scan::kQ, {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T,
                 SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P,
                 SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_RETURN});
  row(scan::kA, {SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G,
                 SDL_SCANCODE_H, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L,
                 SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_GRAVE});
  row(scan::kBackslash, {SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C,
                         SDL_SCANCODE_V, SDL_SCANCODE_B, SDL_SCANCODE_N, SDL_SCANCODE_M,
                         SDL_SCANCODE_COMMA, SDL_SCANCODE_PERIOD, SDL_SCANCODE_SLASH});
  scan[SDL_SCANCODE_ESCAPE] = scan::kEsc;
  scan[SDL_SCANCODE_SPACE] = scan::kSpace;
  scan[SDL_SCANCODE_NONUSHASH] = scan::kBackslash;  // the same place on ISO boards
  scan[SDL_SCANCODE_NONUSBACKSLASH] = scan::kNonUsBackslash;
  return scan;
}();

// The character a key types on the US layout, for the keys that Ctrl and
// Alt combine with.
char UsCharOf(SDL_Scancode key) {
  if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z)
    return static_cast<char>('a' + key - SDL_SCANCODE_A);
  if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_9)
    return static_cast<char>('1' + key - SDL_SCANCODE_1);
  switch (key) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_MINUS: return '-';
    case SDL_SCANCODE_EQUALS: return '=';
    case SDL_SCANCODE_LEFTBRACKET: return '[';
    case SDL_SCANCODE_RIGHTBRACKET: return ']';
    case SDL_SCANCODE_BACKSLASH: return '\\';
    default: return 0;
  }
}

SDL_Scancode UsKeyOf(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a'));
  if (c >= '1' && c <= '9') return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (c - '1'));
  switch (c) {
    case '0': return SDL_SCANCODE_0;
    case '-': return SDL_SCANCODE_MINUS;
    case '=': return SDL_SCANCODE_EQUALS;
    case '[': return SDL_SCANCODE_LEFTBRACKET;
    case ']': return SDL_SCANCODE_RIGHTBRACKET;
    case '\\': return SDL_SCANCODE_BACKSLASH;
    default: return SDL_SCANCODE_UNKNOWN;
  }
}

// The letter a combination with Ctrl or Alt means: the one the layout puts
// on the key, or the US one where the layout's is no Latin letter.
char LetterOf(const SDL_Keysym& key) {
  const SDL_Keycode sym = key.sym;
  if (sym >= 0 && sym < 0x80 && UsKeyOf(static_cast<char>(sym)) != SDL_SCANCODE_UNKNOWN) {
    return static_cast<char>(sym);
  }
  return UsCharOf(key.scancode);
}

std::uint8_t ScanOfLetter(char letter) { return kScanOf[UsKeyOf(letter)]; }

std::optional<std::uint16_t> CtrlWord(char letter) {
  if (letter >= 'a' && letter <= 'z') {
    return Word(ScanOfLetter(letter), static_cast<std::uint8_t>(letter - 'a' + 1));
  }
  std::uint8_t ascii = 0;
  switch (letter) {  // the control codes after the letters, and NUL
    case '[': ascii = kEsc; break;
    case '\\': ascii = 0x1C; break;
    case ']': ascii = 0x1D; break;
    case '6': ascii = 0x1E; break;
    case '-': ascii = 0x1F; break;
    case '2': ascii = kNul; break;
    default: return std::nullopt;
  }
  return Word(ScanOfLetter(letter), ascii);
}

std::optional<std::uint16_t> AltWord(char letter) {
  if (letter >= 'a' && letter <= 'z') return Word(ScanOfLetter(letter), 0);
  if (letter >= '1' && letter <= '9') {
    return Word(static_cast<std::uint8_t>(scan::kAlt1 + (letter - '1')), 0);
  }
  switch (letter) {
    case '0': return Word(scan::kAlt0, 0);
    case '-': return Word(scan::kAltMinus, 0);
    case '=': return Word(scan::kAltEquals, 0);
    default: return std::nullopt;
  }
}

enum class Cursor : std::uint8_t { Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del };

// The cursor block's keys, and the keypad's without NumLock. The BIOS has
// no Ctrl codes of its own for Up, Down, Ins and Del.
std::uint16_t CursorWord(Cursor key, bool ctrl) {
  using namespace scan;
  constexpr std::uint8_t kPlain[] = {kHome, kUp,   kPgUp, kLeft, kRight,
                                     kEnd,  kDown, kPgDn, kIns,  kDel};
  constexpr std::uint8_t kCtrl[] = {kCtrlHome, kUp,   kCtrlPgUp, kCtrlLeft, kCtrlRight,
                                    kCtrlEnd,  kDown, kCtrlPgDn, kIns,      kDel};
  const auto index = static_cast<std::size_t>(key);
  return Word(ctrl ? kCtrl[index] : kPlain[index], 0);
}

std::optional<Cursor> CursorKey(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_HOME: return Cursor::Home;
    case SDL_SCANCODE_UP: return Cursor::Up;
    case SDL_SCANCODE_PAGEUP: return Cursor::PgUp;
    case SDL_SCANCODE_LEFT: return Cursor::Left;
    case SDL_SCANCODE_RIGHT: return Cursor::Right;
    case SDL_SCANCODE_END: return Cursor::End;
    case SDL_SCANCODE_DOWN: return Cursor::Down;
    case SDL_SCANCODE_PAGEDOWN: return Cursor::PgDn;
    case SDL_SCANCODE_INSERT: return Cursor::Ins;
    case SDL_SCANCODE_DELETE: return Cursor::Del;
    default: return std::nullopt;
  }
}

// The keypad's digit keys 0 to 9 and its point (10).
std::optional<int> KeypadDigit(SDL_Scancode key) {
  if (key >= SDL_SCANCODE_KP_1 && key <= SDL_SCANCODE_KP_9) return key - SDL_SCANCODE_KP_1 + 1;
  if (key == SDL_SCANCODE_KP_0) return 0;
  if (key == SDL_SCANCODE_KP_PERIOD) return 10;
  return std::nullopt;
}

// A keypad key as it was with NumLock on, and its cursor function otherwise.
std::optional<std::uint16_t> KeypadWord(int digit, bool numlock, bool ctrl) {
  using namespace scan;
  constexpr std::uint8_t kScan[] = {kIns,   kEnd,  kDown, kPgDn, kLeft, kKeypad5,
                                    kRight, kHome, kUp,   kPgUp, kDel};
  constexpr std::optional<Cursor> kFunction[] = {
      Cursor::Ins,   Cursor::End,  Cursor::Down, Cursor::PgDn, Cursor::Left, std::nullopt,
      Cursor::Right, Cursor::Home, Cursor::Up,   Cursor::PgUp, Cursor::Del};
  if (numlock && !ctrl) {
    return Word(kScan[digit], static_cast<std::uint8_t>(digit == 10 ? '.' : '0' + digit));
  }
  if (!kFunction[digit]) return std::nullopt;  // 5 without NumLock gives nothing
  return CursorWord(*kFunction[digit], ctrl);
}

// The keys that type no text, with and without Shift and Ctrl (0: none).
struct PlainKey {
  SDL_Scancode Key;
  std::uint16_t Plain, Shifted, Ctrl;
};
constexpr PlainKey kPlainKeys[] = {
    {SDL_SCANCODE_ESCAPE, Word(scan::kEsc, kEsc), Word(scan::kEsc, kEsc), Word(scan::kEsc, kEsc)},
    {SDL_SCANCODE_BACKSPACE, Word(scan::kBackspace, kBackspace), Word(scan::kBackspace, kBackspace),
     Word(scan::kBackspace, kDelete)},
    {SDL_SCANCODE_TAB, Word(scan::kTab, kTab), Word(scan::kTab, 0), 0},
    {SDL_SCANCODE_RETURN, Word(scan::kEnter, kEnter), Word(scan::kEnter, kEnter),
     Word(scan::kEnter, kLineFeed)},
    {SDL_SCANCODE_KP_ENTER, Word(scan::kEnter, kEnter), Word(scan::kEnter, kEnter),
     Word(scan::kEnter, kLineFeed)},
    {SDL_SCANCODE_KP_PLUS, Word(scan::kKeypadPlus, '+'), Word(scan::kKeypadPlus, '+'), 0},
    {SDL_SCANCODE_KP_MINUS, Word(scan::kKeypadMinus, '-'), Word(scan::kKeypadMinus, '-'), 0},
    {SDL_SCANCODE_KP_MULTIPLY, Word(scan::kKeypadStar, '*'), Word(scan::kKeypadStar, '*'), 0},
    {SDL_SCANCODE_KP_DIVIDE, Word(scan::kSlash, '/'), Word(scan::kSlash, '/'), 0},
};

bool IsModifier(SDL_Scancode key) {
  switch (key) {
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
    case SDL_SCANCODE_SCROLLLOCK: return true;
    default: return false;
  }
}

WindowKey Key(std::uint16_t word, std::uint8_t shift) {
  return {WindowKey::Kind::Key, word, shift};
}

// One character of UTF-8 text at `at`; 0 where the bytes are not one.
char32_t NextChar(const char*& at) {
  const auto lead = static_cast<std::uint8_t>(*at++);
  const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0;
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    const auto next = static_cast<std::uint8_t>(*at);
    if ((next & 0xC0) != 0x80) return 0;
    ++at;
    cp = cp << 6 | (next & 0x3F);
  }
  return cp;
}

// The BIOS shift-state bits of SDL's modifier state.
std::uint8_t ShiftStateOf(Uint16 mod) {
  std::uint8_t state = 0;
  if (mod & KMOD_RSHIFT) state |= kShiftRight;
  if (mod & KMOD_LSHIFT) state |= kShiftLeft;
  if (mod & KMOD_CTRL) state |= kShiftCtrl;
  if (mod & KMOD_ALT) state |= kShiftAlt;
  if (mod & KMOD_NUM) state |= kShiftNumLock;
  if (mod & KMOD_CAPS) state |= kShiftCapsLock;
  return state;
}

}  // namespace

void WindowKeys::KeyDown(const SDL_Keysym& key, std::vector<WindowKey>& out) {
  const SDL_Scancode code = key.scancode;
  if (IsModifier(code)) return;
  Flush(out);
  swallow_text_ = true;
  text_scan_ = 0;
  const Uint16 mod = key.mod;
  const std::uint8_t shift = ShiftStateOf(mod);
  const bool shifted = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL;
  const bool left_alt = mod & KMOD_LALT, alt_gr = mod & KMOD_MODE;
  const bool right_alt = (mod & KMOD_RALT) && !left_alt && !alt_gr;

  if (code == SDL_SCANCODE_F11) {
    out.push_back({WindowKey::Kind::FullScreen});
    return;
  }
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) {
    const int first = ctrl                      ? scan::kCtrlF1
                      : (left_alt || right_alt) ? scan::kAltF1
                      : shifted                 ? scan::kShiftF1
                                                : scan::kF1;
    out.push_back(Key(Word(static_cast<std::uint8_t>(first + (code - SDL_SCANCODE_F1)), 0), shift));
    return;
  }
  if (code == SDL_SCANCODE_PAUSE) {
    if (ctrl) out.push_back({WindowKey::Kind::Break});
    return;
  }
  for (const PlainKey& plain : kPlainKeys) {
    if (plain.Key != code) continue;
    const std::uint16_t word = ctrl ? plain.Ctrl : shifted ? plain.Shifted : plain.Plain;
    if (word != 0) out.push_back(Key(word, shift));
    return;
  }
  if (const auto cursor = CursorKey(code)) {
    out.push_back(Key(CursorWord(*cursor, ctrl), shift));
    return;
  }
  if (const auto digit = KeypadDigit(code)) {
    const bool numlock = static_cast<bool>(mod & KMOD_NUM) != shifted;
    if (const auto word = KeypadWord(*digit, numlock, ctrl)) out.push_back(Key(*word, shift));
    return;
  }
  if (code == SDL_SCANCODE_SPACE && (ctrl || left_alt || right_alt)) {
    out.push_back(Key(Word(scan::kSpace, kSpace), shift));
    return;
  }
  const char letter = LetterOf(key);
  if (ctrl) {
    if (letter == 'c') {
      out.push_back({WindowKey::Kind::Break});
    } else if (const auto word = CtrlWord(letter)) {
      out.push_back(Key(*word, shift));
    }
    return;
  }
  if (left_alt) {
    if (const auto word = AltWord(letter)) out.push_back(Key(*word, shift));
    return;
  }
  // A key that types text: its word comes with the text.
  swallow_text_ = false;
  text_scan_ = kScanOf[code];
  text_shift_ = shift;
  if (right_alt) {
    if (const auto word = AltWord(letter)) {
      alt_pending_ = true;
      alt_key_ = Key(*word, shift);
      alt_letter_ = letter;
    }
  }
}

void WindowKeys::Text(const char* utf8, std::vector<WindowKey>& out) {
  if (swallow_text_) {
    swallow_text_ = false;
    return;
  }
  const std::uint8_t scan = static_cast<std::uint8_t>(text_scan_);
  text_scan_ = 0;
  if (alt_pending_) {
    alt_pending_ = false;
    // Right Alt typed the key's own letter: it was Alt, not AltGr.
    const char* at = utf8;
    const char32_t first = NextChar(at);
    if (*at == 0 && first < 0x80 && (first | 0x20) == static_cast<char32_t>(alt_letter_)) {
      out.push_back(alt_key_);
      return;
    }
  }
  for (const char* at = utf8; *at != 0;) {
    const char32_t cp = NextChar(at);
    if (const auto code = Cp437CodeOf(cp)) {
      out.push_back(Key(Word(scan, *code), text_shift_));
    }
  }
}

void WindowKeys::Flush(std::vector<WindowKey>& out) {
  // A key's text comes in the same batch as the key, or not at all.
  text_scan_ = 0;
  swallow_text_ = false;
  if (!alt_pending_) return;
  alt_pending_ = false;
  out.push_back(alt_key_);
}

}  // namespace kamrel::platform
