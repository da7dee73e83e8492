#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/cp437.h"
#include "base/key_codes.h"

namespace kamrel::platform {

namespace {

using namespace keys;

// Scan codes of the US keyboard for every printable ASCII character.
constexpr std::array<std::uint8_t, 128> kAsciiScan = [] {
  std::array<std::uint8_t, 128> scan{};
  constexpr std::string_view kRows[] = {"1234567890-=",  "qwertyuiop[]", "asdfghjkl;'`",
                                        "\\zxcvbnm,./",  "!@#$%^&*()_+", "QWERTYUIOP{}",
                                        "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  constexpr std::uint8_t kFirst[] = {scan::k1, scan::kQ, scan::kA, scan::kBackslash,
                                     scan::k1, scan::kQ, scan::kA, scan::kBackslash};
  for (int r = 0; r < 8; ++r) {
    for (std::size_t i = 0; i < kRows[r].size(); ++i) {
      scan[static_cast<std::uint8_t>(kRows[r][i])] = static_cast<std::uint8_t>(kFirst[r] + i);
    }
  }
  scan[' '] = scan::kSpace;
  return scan;
}();

// CP437 codes by the Unicode character they show, for typed text.
constexpr auto kUnicodeToCp437 = [] {
  std::array<std::pair<char32_t, std::uint8_t>, 160> table{};
  std::size_t n = 0;
  for (int code = 1; code < 256; ++code) {
    if (code >= 0x20 && code < 0x7F) continue;
    table[n++] = {kCp437ToUnicode[code], static_cast<std::uint8_t>(code)};
  }
  std::sort(table.begin(), table.end());
  return table;
}();

std::optional<std::uint8_t> Cp437Of(char32_t cp) {
  const auto it = std::lower_bound(kUnicodeToCp437.begin(), kUnicodeToCp437.end(),
                                   std::pair<char32_t, std::uint8_t>{cp, 0});
  if (it == kUnicodeToCp437.end() || it->first != cp) return std::nullopt;
  return it->second;
}

InputEvent Key(std::uint16_t word, std::uint8_t shift = 0) {
  InputEvent event;
  event.Word = word;
  event.Shift = shift;
  return event;
}

InputEvent Special(InputEvent::Kind kind) {
  InputEvent event;
  event.What = kind;
  return event;
}

std::uint16_t Word(std::uint8_t scan, std::uint8_t ascii) {
  return static_cast<std::uint16_t>(scan << 8 | ascii);
}

// A single byte that is not part of a sequence.
InputEvent PlainByte(std::uint8_t b) {
  switch (b) {
    case kNul: return Key(Word(scan::k2, 0), kShiftCtrl);
    case kCtrlC: return Special(InputEvent::Kind::Break);
    case kCtrlZ: return Special(InputEvent::Kind::Suspend);
    case kBackspace:
    case kDelete: return Key(Word(scan::kBackspace, kBackspace));
    case kTab: return Key(Word(scan::kTab, kTab));
    case kLineFeed: return Key(Word(scan::kEnter, kLineFeed), kShiftCtrl);
    case kEnter: return Key(Word(scan::kEnter, kEnter));
    case kEsc: return Key(Word(scan::kEsc, kEsc));
    // Ctrl with \ ] 6 -, the control codes after Esc.
    case 0x1C: return Key(Word(scan::kBackslash, b), kShiftCtrl);
    case 0x1D: return Key(Word(scan::kRightBracket, b), kShiftCtrl);
    case 0x1E: return Key(Word(scan::k6, b), kShiftCtrl);
    case 0x1F: return Key(Word(scan::kMinus, b), kShiftCtrl);
    default: break;
  }
  if (b < 0x20) return Key(Word(kAsciiScan['a' + b - 1], b), kShiftCtrl);
  return Key(Word(kAsciiScan[b], b));
}

// Esc followed by a key: Alt with that key where the PC has a code for it.
std::optional<InputEvent> AltKey(std::uint8_t b) {
  if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b - 'A' + 'a');
  if (b >= 'a' && b <= 'z') return Key(Word(kAsciiScan[b], 0), kShiftAlt);
  if (b >= '1' && b <= '9')
    return Key(Word(static_cast<std::uint8_t>(scan::kAlt1 + b - '1'), 0), kShiftAlt);
  if (b == '0') return Key(Word(scan::kAlt0, 0), kShiftAlt);
  if (b == '-') return Key(Word(scan::kAltMinus, 0), kShiftAlt);
  if (b == '=') return Key(Word(scan::kAltEquals, 0), kShiftAlt);
  return std::nullopt;
}

enum class Named : std::uint8_t { Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, Del, F1 };

// An extended key with the modifiers of an xterm parameter (1 + shift 1,
// alt 2, ctrl 4). The PC's own codes where its BIOS had them; otherwise the
// plain key with the shift state telling the modifier.
InputEvent Extended(Named key, int function, int modifiers) {
  const int m = modifiers > 1 ? modifiers - 1 : 0;
  const bool shift = m & 1, alt = m & 2, ctrl = m & 4;
  const std::uint8_t state = static_cast<std::uint8_t>(
      (shift ? kShiftLeft : 0) | (alt ? kShiftAlt : 0) | (ctrl ? kShiftCtrl : 0));
  if (key == Named::F1) {
    const int first = ctrl    ? scan::kCtrlF1
                      : alt   ? scan::kAltF1
                      : shift ? scan::kShiftF1
                              : scan::kF1;
    return Key(Word(static_cast<std::uint8_t>(first + function), 0), state);
  }
  using namespace scan;
  constexpr std::uint8_t kPlain[] = {kHome, kUp,   kPgUp, kLeft, kRight,
                                     kEnd,  kDown, kPgDn, kIns,  kDel};
  // The BIOS has no Ctrl codes of its own for Up, Down, Ins and Del.
  constexpr std::uint8_t kCtrl[] = {kCtrlHome, kUp,   kCtrlPgUp, kCtrlLeft, kCtrlRight,
                                    kCtrlEnd,  kDown, kCtrlPgDn, kIns,      kDel};
  const auto index = static_cast<std::size_t>(key);
  return Key(Word(ctrl ? kCtrl[index] : kPlain[index], 0), state);
}

// The arrows, Home, End and F1 to F4, which CSI and SS3 sequences share.
bool CursorKey(std::uint8_t final_byte, int modifiers, InputEvent& event) {
  switch (final_byte) {
    case 'A': event = Extended(Named::Up, 0, modifiers); return true;
    case 'B': event = Extended(Named::Down, 0, modifiers); return true;
    case 'C': event = Extended(Named::Right, 0, modifiers); return true;
    case 'D': event = Extended(Named::Left, 0, modifiers); return true;
    case 'H': event = Extended(Named::Home, 0, modifiers); return true;
    case 'F': event = Extended(Named::End, 0, modifiers); return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': event = Extended(Named::F1, final_byte - 'P', modifiers); return true;
    default: return false;
  }
}

bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ns) {
  if (bytes.empty()) return;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  last_feed_ns_ = now_ns;
}

std::int64_t KeyDecoder::Deadline() const {
  return bytes_.empty() ? kNever : last_feed_ns_ + timeout_ns_;
}

std::optional<InputEvent> KeyDecoder::Next(std::int64_t now_ns) {
  // Once nothing more has come for the timeout, what is there is all there is.
  const bool complete = now_ns - last_feed_ns_ >= timeout_ns_;
  while (!bytes_.empty()) {
    InputEvent event;
    std::size_t used = 0;
    const Parse result = ParseOne(complete, event, used);
    if (result == Parse::NeedMore) return std::nullopt;
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(used));
    if (result == Parse::Done) return event;
  }
  return std::nullopt;
}

KeyDecoder::Parse KeyDecoder::ParseOne(bool complete, InputEvent& event, std::size_t& used) {
  const std::uint8_t first = bytes_[0];
  const Parse result = first == kEsc  ? ParseEscape(event, used)
                       : first < 0x80 ? (event = PlainByte(first), used = 1, Parse::Done)
                                      : ParseUtf8(event, used);
  if (result != Parse::NeedMore || !complete) return result;
  // Timed out: back up to the first byte and read it on its own.
  if (first != kEsc) {
    used = 1;
    return Parse::Skip;
  }
  used = 1;
  event = PlainByte(kEsc);
  if (bytes_.size() > 1) {
    if (const auto alt = AltKey(bytes_[1])) {
      event = *alt;
      used = 2;
    }
  }
  return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::ParseEscape(InputEvent& event, std::size_t& used) {
  if (bytes_.size() < 2) return Parse::NeedMore;
  const std::uint8_t second = bytes_[1];
  if (second == '[') return ParseCsi(event, used);
  if (second == 'O') return ParseSs3(event, used);
  if (const auto alt = AltKey(second)) {
    event = *alt;
    used = 2;
  } else {
    // Esc, then the next key as itself (Esc Esc, Esc Enter, Esc ä).
    event = PlainByte(kEsc);
    used = 1;
  }
  return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::ParseCsi(InputEvent& event, std::size_t& used) {
  const std::size_t n = bytes_.size();
  if (n < 3) return Parse::NeedMore;
  const std::uint8_t third = bytes_[2];
  if (third == '[') {  // the Linux console's F1 to F5
    if (n < 4) return Parse::NeedMore;
    used = 4;
    if (bytes_[3] < 'A' || bytes_[3] > 'E') {
      used = 3;
      return Parse::Skip;
    }
    event = Extended(Named::F1, bytes_[3] - 'A', 1);
    return Parse::Done;
  }
  if (third == 'M') {  // old mouse report: button, column, row, each plus 32
    if (n < 6) return Parse::NeedMore;
    used = 6;
    return MouseReport(bytes_[3] - 32, bytes_[4] - 32, bytes_[5] - 32, false, false, event)
               ? Parse::Done
               : Parse::Skip;
  }

  constexpr std::size_t kLongest = 32;
  std::size_t i = 2;
  std::uint8_t marker = 0;
  if (third >= 0x3C && third <= 0x3F) marker = bytes_[i++];
  std::array<int, 4> params{};
  std::size_t count = 0;
  bool in_number = false;
  for (; i < n && bytes_[i] >= 0x30 && bytes_[i] <= 0x3B; ++i) {
    const std::uint8_t b = bytes_[i];
    if (b == ';' || b == ':') {
      if (!in_number && count < params.size()) ++count;  // an empty parameter
      in_number = false;
      continue;
    }
    if (!in_number) {
      in_number = true;
      if (count < params.size()) ++count;
    }
    if (count <= params.size())
      params[count - 1] = std::min(params[count - 1] * 10 + (b - '0'), 9999);
  }
  while (i < n && bytes_[i] >= 0x20 && bytes_[i] <= 0x2F) ++i;
  if (i >= n) {
    if (i > kLongest) {
      used = i;
      return Parse::Skip;
    }
    return Parse::NeedMore;
  }
  used = i + 1;
  const std::uint8_t final_byte = bytes_[i];
  if (!IsFinal(final_byte)) {  // broken off by something else: drop what came
    used = i;
    return Parse::Skip;
  }
  const int first = count > 0 ? params[0] : 0;
  const int modifiers = count > 1 ? params[1] : 1;

  if (marker == '<') {
    if (final_byte != 'M' && final_byte != 'm') return Parse::Skip;
    return MouseReport(first, params[1], params[2], true, final_byte == 'm', event) ? Parse::Done
                                                                                    : Parse::Skip;
  }
  if (marker != 0) return Parse::Skip;

  if (CursorKey(final_byte, modifiers, event)) return Parse::Done;
  switch (final_byte) {
    case 'Z': event = Key(Word(scan::kTab, 0), kShiftLeft); return Parse::Done;
    // rxvt: shifted arrows
    case 'a': event = Extended(Named::Up, 0, 2); return Parse::Done;
    case 'b': event = Extended(Named::Down, 0, 2); return Parse::Done;
    case 'c': event = Extended(Named::Right, 0, 2); return Parse::Done;
    case 'd': event = Extended(Named::Left, 0, 2); return Parse::Done;
    case '~':
    case '^':
    case '$':
    case '@': break;
    default: return Parse::Skip;
  }
  // rxvt tells the modifier by the final byte instead of a parameter.
  const int mods = final_byte == '^'   ? 5
                   : final_byte == '$' ? 2
                   : final_byte == '@' ? 6
                                       : modifiers;
  switch (first) {
    case 1:
    case 7: event = Extended(Named::Home, 0, mods); return Parse::Done;
    case 2: event = Extended(Named::Ins, 0, mods); return Parse::Done;
    case 3: event = Extended(Named::Del, 0, mods); return Parse::Done;
    case 4:
    case 8: event = Extended(Named::End, 0, mods); return Parse::Done;
    case 5: event = Extended(Named::PgUp, 0, mods); return Parse::Done;
    case 6: event = Extended(Named::PgDn, 0, mods); return Parse::Done;
    default: break;
  }
  if (first >= 11 && first <= 15) {
    event = Extended(Named::F1, first - 11, mods);
    return Parse::Done;
  }
  if (first >= 17 && first <= 21) {
    event = Extended(Named::F1, first - 12, mods);
    return Parse::Done;
  }
  // F11, F12 and the rest: the keyboard BIOS of the program's time did not
  // report them either.
  return Parse::Skip;
}

KeyDecoder::Parse KeyDecoder::ParseSs3(InputEvent& event, std::size_t& used) {
  const std::size_t n = bytes_.size();
  std::size_t i = 2;
  int modifiers = 0;
  while (i < n && bytes_[i] >= '0' && bytes_[i] <= '9') {
    modifiers = std::min(modifiers * 10 + (bytes_[i] - '0'), 99);
    ++i;
  }
  if (i >= n) return Parse::NeedMore;
  used = i + 1;
  const std::uint8_t final_byte = bytes_[i];
  using namespace scan;
  constexpr std::uint8_t kKeypadScan[] = {kIns,     kEnd,   kDown, kPgDn, kLeft,
                                          kKeypad5, kRight, kHome, kUp,   kPgUp};
  if (CursorKey(final_byte, modifiers, event)) return Parse::Done;
  switch (final_byte) {
    // rxvt: Ctrl with the arrows
    case 'a': event = Extended(Named::Up, 0, 5); return Parse::Done;
    case 'b': event = Extended(Named::Down, 0, 5); return Parse::Done;
    case 'c': event = Extended(Named::Right, 0, 5); return Parse::Done;
    case 'd': event = Extended(Named::Left, 0, 5); return Parse::Done;
    // the keypad in application mode
    case 'M': event = Key(Word(scan::kEnter, keys::kEnter)); return Parse::Done;
    case 'j': event = Key(Word(kKeypadStar, '*')); return Parse::Done;
    case 'k': event = Key(Word(kKeypadPlus, '+')); return Parse::Done;
    case 'm': event = Key(Word(kKeypadMinus, '-')); return Parse::Done;
    case 'n': event = Key(Word(kDel, '.'), kShiftNumLock); return Parse::Done;
    case 'o': event = Key(Word(kSlash, '/')); return Parse::Done;
    case 'X': event = Key(Word(kEquals, '=')); return Parse::Done;
    default: break;
  }
  if (final_byte >= 'p' && final_byte <= 'y') {
    const int digit = final_byte - 'p';
    event = Key(Word(kKeypadScan[digit], static_cast<std::uint8_t>('0' + digit)), kShiftNumLock);
    return Parse::Done;
  }
  if (i == 2) {  // not a sequence after all: Alt+O, then the key itself
    event = *AltKey('O');
    used = 2;
    return Parse::Done;
  }
  return Parse::Skip;
}

KeyDecoder::Parse KeyDecoder::ParseUtf8(InputEvent& event, std::size_t& used) {
  const std::uint8_t lead = bytes_[0];
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  used = 1;
  if (length == 0) return Parse::Skip;
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes_.size()) return Parse::NeedMore;
    const std::uint8_t b = bytes_[i];
    if ((b & 0xC0) != 0x80) return Parse::Skip;
    cp = cp << 6 | (b & 0x3F);
  }
  used = length;
  const auto code = Cp437Of(cp);
  if (!code) return Parse::Skip;  // no such character on the PC
  event = Key(Word(0, *code));
  return Parse::Done;
}

bool KeyDecoder::MouseReport(int code, int x, int y, bool sgr, bool release, InputEvent& event) {
  if (code < 0 || (code & 64)) return false;  // the wheel has no place here
  event = Special(InputEvent::Kind::Mouse);
  event.Col = std::max(x, 1) - 1;
  event.Row = std::max(y, 1) - 1;
  const int button = code & 3;
  if (code & 32) return true;  // movement
  if (!sgr && button == 3) {   // the old form tells a release but not of which button
    event.Action = x10_left_down_    ? MouseAction::LeftUp
                   : x10_right_down_ ? MouseAction::RightUp
                                     : MouseAction::Move;
    x10_left_down_ = x10_right_down_ = false;
    return true;
  }
  if (button == 0) {
    event.Action = release ? MouseAction::LeftUp : MouseAction::LeftDown;
    if (!sgr) x10_left_down_ = true;
  } else if (button == 2) {
    event.Action = release ? MouseAction::RightUp : MouseAction::RightDown;
    if (!sgr) x10_right_down_ = true;
  }
  return true;
}

}  // namespace kamrel::platform
