#include "platform/backends/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "base/cp437.h"
#include "base/key_codes.h"
#include "platform/devices/pc_keyboard.h"

namespace kamrel::platform {

namespace {

using namespace keys;

MachineInput Key(std::uint16_t word, std::uint8_t shift = 0) {
  return MachineInput::Key(word, shift);
}

// A single byte that is not part of a sequence.
MachineInput PlainByte(std::uint8_t b) {
  switch (b) {
    case kNul: return Key(KeyWord(scan::k2, 0), kShiftCtrl);
    case kCtrlC: return MachineInput::Break();
    case kCtrlZ: return kSuspendKey;
    case kBackspace:
    case kDelete: return Key(KeyWord(scan::kBackspace, kBackspace));
    case kTab: return Key(KeyWord(scan::kTab, kTab));
    case kLineFeed: return Key(KeyWord(scan::kEnter, kLineFeed), kShiftCtrl);
    case kEnter: return Key(KeyWord(scan::kEnter, kEnter));
    case kEsc: return Key(KeyWord(scan::kEsc, kEsc));
    // Ctrl with \ ] 6 -, the control codes after Esc.
    case 0x1C: return Key(KeyWord(scan::kBackslash, b), kShiftCtrl);
    case 0x1D: return Key(KeyWord(scan::kRightBracket, b), kShiftCtrl);
    case 0x1E: return Key(KeyWord(scan::k6, b), kShiftCtrl);
    case 0x1F: return Key(KeyWord(scan::kMinus, b), kShiftCtrl);
    default: break;
  }
  if (b < 0x20) return Key(KeyWord(UsScanOf(static_cast<char>('a' + b - 1)), b), kShiftCtrl);
  return Key(KeyWord(UsScanOf(static_cast<char>(b)), b));
}

// Esc followed by a key: Alt with that key where the PC has a code for it.
std::optional<MachineInput> AltKey(std::uint8_t b) {
  if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b - 'A' + 'a');
  const auto word = AltWord(static_cast<char>(b));
  if (!word) return std::nullopt;
  return Key(*word, kShiftAlt);
}

enum class Named : std::uint8_t {
  Home,
  Up,
  PgUp,
  Left,
  Right,
  End,
  Down,
  PgDn,
  Ins,
  Del,
  BackTab,
  F1
};
// The first ten are the edit keys of the PC keyboard's table, in its order.
static_assert(static_cast<int>(Named::Del) == static_cast<int>(EditKey::Del));

// An extended key with the modifiers of an xterm parameter (1 + shift 1,
// alt 2, ctrl 4). The PC's own codes where its BIOS had them; otherwise the
// plain key with the shift state telling the modifier.
MachineInput Extended(Named key, int function, int modifiers) {
  const int m = modifiers > 1 ? modifiers - 1 : 0;
  const bool shift = m & 1, alt = m & 2, ctrl = m & 4;
  const std::uint8_t state = static_cast<std::uint8_t>(
      (shift ? kShiftLeft : 0) | (alt ? kShiftAlt : 0) | (ctrl ? kShiftCtrl : 0));
  if (key == Named::F1) return Key(FunctionWord(function, shift, ctrl, alt), state);
  // The BIOS has no Ctrl code of its own for Tab either.
  if (key == Named::BackTab) return Key(KeyWord(scan::kTab, 0), state);
  return Key(EditWord(static_cast<EditKey>(key), ctrl), state);
}

// A final byte that names a key by itself. The modifiers come from the
// sequence unless the row fixes them.
struct FinalKey {
  std::uint8_t Final;
  Named Key;
  int Function = 0;   // for F1: which function key, from 0
  int Modifiers = 0;  // 0: from the sequence
};

// The arrows, Home, End and F1 to F4, which CSI and SS3 sequences share.
constexpr FinalKey kCursorFinals[] = {
    {'A', Named::Up},    {'B', Named::Down},  {'C', Named::Right}, {'D', Named::Left},
    {'H', Named::Home},  {'F', Named::End},   {'P', Named::F1, 0}, {'Q', Named::F1, 1},
    {'R', Named::F1, 2}, {'S', Named::F1, 3},
};
// CSI only: Shift+Tab, and rxvt's shifted arrows.
constexpr FinalKey kCsiFinals[] = {
    {'Z', Named::BackTab, 0, 2}, {'a', Named::Up, 0, 2},   {'b', Named::Down, 0, 2},
    {'c', Named::Right, 0, 2},   {'d', Named::Left, 0, 2},
};
// SS3 only: rxvt's Ctrl with the arrows.
constexpr FinalKey kSs3Finals[] = {
    {'a', Named::Up, 0, 5},
    {'b', Named::Down, 0, 5},
    {'c', Named::Right, 0, 5},
    {'d', Named::Left, 0, 5},
};

std::optional<MachineInput> FinalKeyEvent(std::span<const FinalKey> table, std::uint8_t final_byte,
                                          int modifiers) {
  const auto row = std::find_if(table.begin(), table.end(),
                                [&](const FinalKey& key) { return key.Final == final_byte; });
  if (row == table.end()) return std::nullopt;
  return Extended(row->Key, row->Function, row->Modifiers != 0 ? row->Modifiers : modifiers);
}

// The vt220 keys, ESC [ number ~, by their number. F11, F12 and the rest
// are missing: the keyboard BIOS of the program's time did not report them.
struct NumberedKey {
  int Number;
  Named Key;
  int Function = 0;
};

constexpr NumberedKey kNumberedKeys[] = {
    {1, Named::Home},   {2, Named::Ins},    {3, Named::Del},    {4, Named::End},
    {5, Named::PgUp},   {6, Named::PgDn},   {7, Named::Home},   {8, Named::End},
    {11, Named::F1, 0}, {12, Named::F1, 1}, {13, Named::F1, 2}, {14, Named::F1, 3},
    {15, Named::F1, 4}, {17, Named::F1, 5}, {18, Named::F1, 6}, {19, Named::F1, 7},
    {20, Named::F1, 8}, {21, Named::F1, 9},
};

// The final bytes of numbered keys: xterm's with the modifier as a
// parameter, rxvt's telling the modifier themselves.
constexpr std::pair<std::uint8_t, int> kNumberedFinals[] = {{'~', 0}, {'^', 5}, {'$', 2}, {'@', 6}};

// ESC [, an optional marker (< = > ?), parameters, intermediate bytes and
// the final byte.
struct CsiSequence {
  std::uint8_t Marker = 0;
  std::array<int, 4> Params{};
  std::size_t Count = 0;
  std::uint8_t Final = 0;
  int Param(std::size_t index, int absent) const { return index < Count ? Params[index] : absent; }
};

std::optional<MachineInput> CsiKey(const CsiSequence& csi) {
  const int modifiers = csi.Param(1, 1);
  if (auto event = FinalKeyEvent(kCursorFinals, csi.Final, modifiers)) return event;
  if (auto event = FinalKeyEvent(kCsiFinals, csi.Final, modifiers)) return event;
  const auto final_row = std::find_if(std::begin(kNumberedFinals), std::end(kNumberedFinals),
                                      [&](const auto& row) { return row.first == csi.Final; });
  if (final_row == std::end(kNumberedFinals)) return std::nullopt;
  const int number = csi.Param(0, 0);
  const auto key = std::find_if(std::begin(kNumberedKeys), std::end(kNumberedKeys),
                                [&](const NumberedKey& row) { return row.Number == number; });
  if (key == std::end(kNumberedKeys)) return std::nullopt;
  return Extended(key->Key, key->Function, final_row->second != 0 ? final_row->second : modifiers);
}

bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// No key sequence is longer; what goes on past this is swallowed up to its
// final byte, so that the decoder never holds more than this.
constexpr std::size_t kLongest = 32;

// How far the bytes make a CSI sequence: its final byte came, it has yet
// to come, something else broke it off, or it grew too long (`used` is
// then what to drop).
enum class Scan : std::uint8_t { Complete, Incomplete, Broken, Overlong };

Scan ScanCsi(const std::deque<std::uint8_t>& bytes, CsiSequence& csi, std::size_t& used) {
  // Never more than the longest, so that it is the same however the bytes
  // were split.
  const std::size_t n = std::min(bytes.size(), kLongest);
  std::size_t i = 2;
  if (bytes[i] >= 0x3C && bytes[i] <= 0x3F) csi.Marker = bytes[i++];
  bool in_number = false;
  for (; i < n && bytes[i] >= 0x30 && bytes[i] <= 0x3B; ++i) {
    const std::uint8_t b = bytes[i];
    if (b == ';' || b == ':') {
      if (!in_number && csi.Count < csi.Params.size()) ++csi.Count;  // an empty parameter
      in_number = false;
      continue;
    }
    if (!in_number) {
      in_number = true;
      if (csi.Count < csi.Params.size()) ++csi.Count;
    }
    int& param = csi.Params[csi.Count - 1];
    param = std::min(param * 10 + (b - '0'), 9999);
  }
  // rxvt ends its shifted keys with "$", elsewhere an intermediate byte.
  const bool rxvt_final = i < n && bytes[i] == '$' && csi.Marker == 0 && csi.Count > 0;
  while (!rxvt_final && i < n && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i >= n) {
    used = i;
    return i == kLongest ? Scan::Overlong : Scan::Incomplete;
  }
  if (!IsFinal(bytes[i]) && !rxvt_final) {  // broken off by something else: drop what came
    used = i;
    return Scan::Broken;
  }
  csi.Final = bytes[i];
  used = i + 1;
  return Scan::Complete;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ns) {
  if (bytes.empty()) return;
  // An overlong sequence that went quiet for the timeout has ended.
  if (bytes_.empty() && now_ns - last_feed_ns_ >= timeout_ns_) swallow_ = Swallow::None;
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  last_feed_ns_ = now_ns;
}

std::int64_t KeyDecoder::Deadline() const {
  if (button_) return last_feed_ns_;  // due already
  return bytes_.empty() ? kNever : last_feed_ns_ + timeout_ns_;
}

std::optional<MachineInput> KeyDecoder::Next(std::int64_t now_ns) {
  if (button_) return std::exchange(button_, std::nullopt);
  // Once nothing more has come for the timeout, what is there is all there is.
  const bool complete = now_ns - last_feed_ns_ >= timeout_ns_;
  while (!bytes_.empty()) {
    if (swallow_ != Swallow::None) {
      SwallowOverlong();
      continue;
    }
    MachineInput event;
    std::size_t used = 0;
    const Parse result = ParseOne(complete, event, used);
    if (result == Parse::NeedMore) return std::nullopt;
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(used));
    if (result == Parse::Done) return event;
  }
  return std::nullopt;
}

void KeyDecoder::SwallowOverlong() {
  const auto inside = [this](std::uint8_t b) {
    return swallow_ == Swallow::Csi ? b >= 0x20 && b <= 0x3F : b >= '0' && b <= '9';
  };
  const auto end = std::find_if_not(bytes_.begin(), bytes_.end(), inside);
  auto last = end;
  if (end != bytes_.end()) {
    // Its final byte goes with it; anything else is input of its own.
    if (IsFinal(*end)) ++last;
    swallow_ = Swallow::None;
  }
  bytes_.erase(bytes_.begin(), last);
}

KeyDecoder::Parse KeyDecoder::ParseOne(bool complete, MachineInput& event, std::size_t& used) {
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

KeyDecoder::Parse KeyDecoder::ParseEscape(MachineInput& event, std::size_t& used) {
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

KeyDecoder::Parse KeyDecoder::ParseCsi(MachineInput& event, std::size_t& used) {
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

  CsiSequence csi;
  switch (ScanCsi(bytes_, csi, used)) {
    case Scan::Incomplete: return Parse::NeedMore;
    case Scan::Broken: return Parse::Skip;
    case Scan::Overlong: swallow_ = Swallow::Csi; return Parse::Skip;
    case Scan::Complete: break;
  }
  if (csi.Marker == '<') {
    if (csi.Final != 'M' && csi.Final != 'm') return Parse::Skip;
    return MouseReport(csi.Param(0, 0), csi.Params[1], csi.Params[2], true, csi.Final == 'm', event)
               ? Parse::Done
               : Parse::Skip;
  }
  if (csi.Marker != 0) return Parse::Skip;
  const auto key = CsiKey(csi);
  if (!key) return Parse::Skip;
  event = *key;
  return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::ParseSs3(MachineInput& event, std::size_t& used) {
  const std::size_t n = bytes_.size();
  std::size_t i = 2;
  int modifiers = 0;
  while (i < n && i < kLongest && bytes_[i] >= '0' && bytes_[i] <= '9') {
    modifiers = std::min(modifiers * 10 + (bytes_[i] - '0'), 99);
    ++i;
  }
  if (i == kLongest) {
    used = i;
    swallow_ = Swallow::Ss3;
    return Parse::Skip;
  }
  if (i >= n) return Parse::NeedMore;
  used = i + 1;
  const std::uint8_t final_byte = bytes_[i];
  using namespace scan;
  constexpr std::uint8_t kKeypadScan[] = {kIns,     kEnd,   kDown, kPgDn, kLeft,
                                          kKeypad5, kRight, kHome, kUp,   kPgUp};
  auto key = FinalKeyEvent(kCursorFinals, final_byte, modifiers);
  if (!key) key = FinalKeyEvent(kSs3Finals, final_byte, modifiers);
  if (key) {
    event = *key;
    return Parse::Done;
  }
  switch (final_byte) {
    // the keypad in application mode
    case 'M': event = Key(KeyWord(scan::kEnter, keys::kEnter)); return Parse::Done;
    case 'j': event = Key(KeyWord(kKeypadStar, '*')); return Parse::Done;
    case 'k': event = Key(KeyWord(kKeypadPlus, '+')); return Parse::Done;
    case 'm': event = Key(KeyWord(kKeypadMinus, '-')); return Parse::Done;
    case 'n': event = Key(KeyWord(kDel, '.'), kShiftNumLock); return Parse::Done;
    case 'o': event = Key(KeyWord(kSlash, '/')); return Parse::Done;
    case 'X': event = Key(KeyWord(kEquals, '=')); return Parse::Done;
    default: break;
  }
  if (final_byte >= 'p' && final_byte <= 'y') {
    const int digit = final_byte - 'p';
    event = Key(KeyWord(kKeypadScan[digit], static_cast<std::uint8_t>('0' + digit)), kShiftNumLock);
    return Parse::Done;
  }
  if (i == 2) {  // not a sequence after all: Alt+O, then the key itself
    event = *AltKey('O');
    used = 2;
    return Parse::Done;
  }
  return Parse::Skip;
}

KeyDecoder::Parse KeyDecoder::ParseUtf8(MachineInput& event, std::size_t& used) {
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
  const auto code = Cp437CodeOf(cp);
  if (!code) return Parse::Skip;  // no such character on the PC
  event = Key(KeyWord(0, *code));
  return Parse::Done;
}

bool KeyDecoder::MouseReport(int code, int x, int y, bool sgr, bool release, MachineInput& event) {
  if (code < 0 || (code & 64)) return false;  // the wheel has no place here
  event = MachineInput::MouseAt(std::max(x, 1) - 1, std::max(y, 1) - 1);
  const int button = code & 3;
  if (code & 32) return true;  // movement
  if (!sgr && button == 3) {   // the old form tells a release but not of which button
    if (x10_left_down_ || x10_right_down_)
      button_ = MachineInput::MouseButton(!x10_left_down_, false);
    x10_left_down_ = x10_right_down_ = false;
    return true;
  }
  if (button == 0) {
    button_ = MachineInput::MouseButton(false, !release);
    if (!sgr) x10_left_down_ = true;
  } else if (button == 2) {
    button_ = MachineInput::MouseButton(true, !release);
    if (!sgr) x10_right_down_ = true;
  }
  return true;
}

}  // namespace kamrel::platform
