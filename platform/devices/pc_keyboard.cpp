/*
 * Turns key presses, and the text that follows them, into BIOS key words. KeyDown sends the word
 * at once for a key that stands for itself; for one that types text it only notes scan code and
 * shift state, which the next Text call joins to the characters. A right Alt combination is held
 * until Text or Flush shows whether it was Alt or AltGr. Text therefore has to come after its
 * KeyDown and before the next Flush, and KeyDown itself flushes what the previous key left open.
 */
#include "platform/devices/pc_keyboard.h"

#include <array>
#include <string_view>

#include "base/cp437.h"
#include "base/key_codes.h"

namespace kamrel::platform {

namespace {

using namespace keys;

// Scan codes of the US keyboard for every printable ASCII character.
constexpr std::array<std::uint8_t, 128> kUsScan = [] {
  std::array<std::uint8_t, 128> scan{};
  constexpr std::string_view kRows[] = {"1234567890-=",  "qwertyuiop[]", "asdfghjkl;'`",
                                        "\\zxcvbnm,./",  "!@#$%^&*()_+", "QWERTYUIOP{}",
                                        "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  constexpr std::uint8_t kFirst[] = {scan::k1, scan::kQ, scan::kA, scan::kBackslash,
                                     scan::k1, scan::kQ, scan::kA, scan::kBackslash};
  // Scan codes run on along a row, so a character's code is its row's first plus its position: 'e'
  // is kQ + 2. Shifted rows start at the same code as the unshifted ones, which gives 'a' and 'A'
  // one key. Characters in no row keep 0.
  for (int r = 0; r < 8; ++r) {
    for (std::size_t i = 0; i < kRows[r].size(); ++i) {
      scan[static_cast<std::uint8_t>(kRows[r][i])] = static_cast<std::uint8_t>(kFirst[r] + i);
    }
  }
  scan[' '] = scan::kSpace;
  return scan;
}();

// The characters that Ctrl and Alt combine with.
bool CombinesWithModifiers(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '=' || c == '[' ||
         c == ']' || c == '\\';
}

// One character of UTF-8 text at `at`; 0 where the bytes are not one.
char32_t NextChar(const char*& at) {
  // The lead byte tells how many bytes follow, and each of them adds six bits: C3 A4 gives 3, then
  // 3 << 6 | 0x24 = 0xE4, ä. A byte that does not continue the sequence is left unread for the
  // next call, so a sequence cut short does not run over the terminating zero.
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

std::uint8_t ShiftStateOf(const KeyModifiers& mods) {
  std::uint8_t state = 0;
  if (mods.RightShift) state |= kShiftRight;
  if (mods.LeftShift) state |= kShiftLeft;
  if (mods.Ctrl) state |= kShiftCtrl;
  if (mods.LeftAlt || mods.RightAlt) state |= kShiftAlt;
  if (mods.NumLock) state |= kShiftNumLock;
  if (mods.CapsLock) state |= kShiftCapsLock;
  return state;
}

}  // namespace

std::uint8_t UsScanOf(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code < kUsScan.size() ? kUsScan[code] : 0;
}

std::optional<std::uint16_t> CtrlWord(char c) {
  if (c >= 'a' && c <= 'z') return KeyWord(UsScanOf(c), static_cast<std::uint8_t>(c - 'a' + 1));
  std::uint8_t ascii = 0;
  switch (c) {  // the control codes after the letters, and NUL
    case '[': ascii = kEsc; break;
    case '\\': ascii = 0x1C; break;
    case ']': ascii = 0x1D; break;
    case '6': ascii = 0x1E; break;
    case '-': ascii = 0x1F; break;
    case '2': ascii = kNul; break;
    default: return std::nullopt;
  }
  return KeyWord(UsScanOf(c), ascii);
}

std::optional<std::uint16_t> AltWord(char c) {
  if (c >= 'a' && c <= 'z') return KeyWord(UsScanOf(c), 0);
  if (c >= '1' && c <= '9') return KeyWord(static_cast<std::uint8_t>(scan::kAlt1 + (c - '1')), 0);
  switch (c) {
    case '0': return KeyWord(scan::kAlt0, 0);
    case '-': return KeyWord(scan::kAltMinus, 0);
    case '=': return KeyWord(scan::kAltEquals, 0);
    default: return std::nullopt;
  }
}

std::uint16_t EditWord(EditKey key, bool ctrl) {
  using namespace scan;
  // Both tables are in the order of EditKey, whose value is the index, so the three have to change
  // together.
  constexpr std::uint8_t kPlain[] = {kHome, kUp,   kPgUp, kLeft, kRight,
                                     kEnd,  kDown, kPgDn, kIns,  kDel};
  constexpr std::uint8_t kCtrl[] = {kCtrlHome, kUp,   kCtrlPgUp, kCtrlLeft, kCtrlRight,
                                    kCtrlEnd,  kDown, kCtrlPgDn, kIns,      kDel};
  const auto index = static_cast<std::size_t>(key);
  return KeyWord(ctrl ? kCtrl[index] : kPlain[index], 0);
}

std::uint16_t FunctionWord(int index, bool shift, bool ctrl, bool alt) {
  // The key's index is added to the first code of its block: Ctrl+F3, index 2, is kCtrlF1 + 2. The
  // index is not checked here; KeyDown drops F11 and F12 before the call.
  const int first = ctrl ? scan::kCtrlF1 : alt ? scan::kAltF1 : shift ? scan::kShiftF1 : scan::kF1;
  return KeyWord(static_cast<std::uint8_t>(first + index), 0);
}

std::optional<std::uint16_t> KeypadWord(int key, bool numlock, bool ctrl) {
  using namespace scan;
  constexpr std::uint8_t kScan[] = {kIns,   kEnd,  kDown, kPgDn, kLeft, kKeypad5,
                                    kRight, kHome, kUp,   kPgUp, kDel};
  constexpr std::optional<EditKey> kFunction[] = {
      EditKey::Ins,   EditKey::End,  EditKey::Down, EditKey::PgDn, EditKey::Left, std::nullopt,
      EditKey::Right, EditKey::Home, EditKey::Up,   EditKey::PgUp, EditKey::Del};
  // Ctrl overrides NumLock: Ctrl+7 on the keypad is Ctrl+Home in either state.
  if (numlock && !ctrl) {
    return KeyWord(kScan[key], static_cast<std::uint8_t>(key == 10 ? '.' : '0' + key));
  }
  if (!kFunction[key]) return std::nullopt;
  return EditWord(*kFunction[key], ctrl);
}

std::uint16_t ControlWord(ControlKey key, bool shift, bool ctrl) {
  struct Words {
    std::uint16_t Plain, Shifted, Ctrl;
  };
  // Rows follow ControlKey, with Enter's words repeated for the keypad's Enter. A 0 marks a
  // combination without a word, which KeyDown tests for.
  constexpr Words kWords[] = {
      {KeyWord(scan::kEsc, kEsc), KeyWord(scan::kEsc, kEsc), KeyWord(scan::kEsc, kEsc)},
      {KeyWord(scan::kBackspace, kBackspace), KeyWord(scan::kBackspace, kBackspace),
       KeyWord(scan::kBackspace, kDelete)},
      {KeyWord(scan::kTab, kTab), KeyWord(scan::kTab, 0), 0},
      {KeyWord(scan::kEnter, kEnter), KeyWord(scan::kEnter, kEnter),
       KeyWord(scan::kEnter, kLineFeed)},
      {KeyWord(scan::kEnter, kEnter), KeyWord(scan::kEnter, kEnter),
       KeyWord(scan::kEnter, kLineFeed)},
      {KeyWord(scan::kKeypadPlus, '+'), KeyWord(scan::kKeypadPlus, '+'), 0},
      {KeyWord(scan::kKeypadMinus, '-'), KeyWord(scan::kKeypadMinus, '-'), 0},
      {KeyWord(scan::kKeypadStar, '*'), KeyWord(scan::kKeypadStar, '*'), 0},
      {KeyWord(scan::kSlash, '/'), KeyWord(scan::kSlash, '/'), 0},
  };
  const Words& words = kWords[static_cast<std::size_t>(key)];
  return ctrl ? words.Ctrl : shift ? words.Shifted : words.Plain;
}

void PcKeyboard::KeyDown(const KeyPlace& place, const KeyModifiers& mods, char layout_letter,
                         std::vector<MachineInput>& out) {
  using Kind = KeyPlace::Kind;
  // Leaves before the flush, so pressing Shift or a lock does not settle an Alt key that still
  // waits for its text.
  if (place.What == Kind::Modifier) return;
  Flush(out);
  // Text is refused until the key proves to be one that types. The early returns below leave it
  // refused, so a key already sent as a word is not entered again by its character.
  swallow_text_ = true;
  text_scan_ = 0;
  const std::uint8_t shift = ShiftStateOf(mods);
  const bool shifted = mods.LeftShift || mods.RightShift, ctrl = mods.Ctrl;
  const bool left_alt = mods.LeftAlt;
  const bool right_alt = mods.RightAlt && !left_alt && !mods.AltGr;

  switch (place.What) {
    case Kind::Function:
      // F11 and F12 are no keys of the BIOS buffer.
      if (place.Index < 10) {
        out.push_back(MachineInput::Key(
            FunctionWord(place.Index, shifted, ctrl, left_alt || right_alt), shift));
      }
      return;
    case Kind::Pause:
      if (ctrl) out.push_back(MachineInput::Break());
      return;
    case Kind::Control:
      if (const std::uint16_t word = ControlWord(place.Control, shifted, ctrl)) {
        out.push_back(MachineInput::Key(word, shift));
      }
      return;
    case Kind::Edit: out.push_back(MachineInput::Key(EditWord(place.Edit, ctrl), shift)); return;
    case Kind::Keypad:
      if (const auto word = KeypadWord(place.Index, mods.NumLock != shifted, ctrl)) {
        out.push_back(MachineInput::Key(*word, shift));
      }
      return;
    default: break;
  }
  // CtrlWord and AltWord know no space, so it is answered here; without these modifiers the space
  // bar goes on as a key that types text.
  if (place.What == Kind::Typing && place.Us == ' ' && (ctrl || left_alt || right_alt)) {
    out.push_back(MachineInput::Key(KeyWord(scan::kSpace, kSpace), shift));
    return;
  }
  // The letter the combination means: the layout's, or the US one where
  // the layout's is no Latin letter.
  const char letter = CombinesWithModifiers(layout_letter) ? layout_letter
                      : CombinesWithModifiers(place.Us)    ? place.Us
                                                           : 0;
  // Ctrl is looked at before Alt, so with both held it decides. A combination without a word ends
  // here with nothing sent and its text still refused.
  if (ctrl) {
    if (letter == 'c') {
      out.push_back(MachineInput::Break());
    } else if (const auto word = CtrlWord(letter)) {
      out.push_back(MachineInput::Key(*word, shift));
    }
    return;
  }
  if (left_alt) {
    if (const auto word = AltWord(letter)) out.push_back(MachineInput::Key(*word, shift));
    return;
  }
  // A key that types text: its word comes with the text.
  swallow_text_ = false;
  text_scan_ = place.What != Kind::Typing ? 0 : place.Scan != 0 ? place.Scan : UsScanOf(place.Us);
  text_shift_ = shift;
  if (right_alt) {
    // Held only where Alt has a word for the letter; otherwise the text, if it comes, is taken as
    // typed.
    if (const auto word = AltWord(letter)) {
      alt_pending_ = true;
      alt_key_ = MachineInput::Key(*word, shift);
      alt_letter_ = letter;
    }
  }
}

void PcKeyboard::Text(const char* utf8, std::vector<MachineInput>& out) {
  if (swallow_text_) {
    swallow_text_ = false;
    return;
  }
  // This text uses up the scan code: its characters share it, while text arriving later without a
  // new key gets 0.
  const std::uint8_t scan = static_cast<std::uint8_t>(text_scan_);
  text_scan_ = 0;
  if (alt_pending_) {
    alt_pending_ = false;
    // Right Alt typed the key's own letter: it was Alt, not AltGr.
    const char* at = utf8;
    const char32_t first = NextChar(at);
    // Setting bit 0x20 folds capitals to small letters: 'Q', 0x51, becomes 0x71 and matches 'q',
    // so the Alt word goes out. Where right Alt with Q types '@', 0x40 becomes 0x60, which does
    // not match, and the '@' goes out as text below.
    if (*at == 0 && first < 0x80 && (first | 0x20) == static_cast<char32_t>(alt_letter_)) {
      out.push_back(alt_key_);
      return;
    }
  }
  for (const char* at = utf8; *at != 0;) {
    const char32_t cp = NextChar(at);
    if (const auto code = Cp437CodeOf(cp))
      out.push_back(MachineInput::Key(KeyWord(scan, *code), text_shift_));
  }
}

void PcKeyboard::Flush(std::vector<MachineInput>& out) {
  // A key's text comes in the same batch as the key, or not at all.
  text_scan_ = 0;
  swallow_text_ = false;
  // Still pending means that right Alt typed nothing, so the held key goes out as Alt.
  if (!alt_pending_) return;
  alt_pending_ = false;
  out.push_back(alt_key_);
}

}  // namespace kamrel::platform
