/*
 * Converts numbers to text and back, maps case for code page 437, edits length-limited strings and
 * searches byte buffers. The routines share no changing state: results come back as values,
 * through reference parameters or in the string passed in. Both number directions work on an
 * unsigned magnitude and treat the sign separately, and parsing leans on one digit table for all
 * bases. Positions are 1-based at the interface and turned into 0-based indexes inside, with
 * SearchBuffer's 0-based offset as the exception.
 */
#include "screen/formatting.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#include "base/key_codes.h"

namespace kamrel::screen {
namespace {

using namespace keys;

// Buffers are addressed by 16-bit words: lengths and positions stop there.
constexpr std::size_t kMaxBuffer = std::numeric_limits<std::uint16_t>::max();

constexpr std::array<std::uint8_t, 256> kDigitValues = [] {
  std::array<std::uint8_t, 256> values{};
  // 255 is above every base, so the single test `digit >= base` in ParseNumber rejects non-digits
  // as well as digits too large for the base.
  values.fill(255);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'Z'; ++c) values[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'z'; ++c) values[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return values;
}();

// A text parameter stands for a string of at most 255 characters.
std::string_view AsShortText(std::string_view text) {
  return text.substr(0, String255::MaxLength());
}

std::uint8_t At(std::string_view text, std::size_t index) {
  return static_cast<std::uint8_t>(text[index]);
}

bool IsUnsigned16(NumKind kind) {
  return kind == NumKind::Unsigned16 || kind == NumKind::Unsigned16Word;
}

// The largest magnitude a parsed number may reach before its sign; signed
// words in bases 2 and 16 are read as bit patterns.
std::uint32_t MagnitudeLimit(NumKind kind, std::uint8_t base) {
  // The limit applies before the sign is added, so signed decimal words run from -32767 to 32767,
  // while FFFF in base 16 is accepted and stands for -1.
  if (kind == NumKind::Signed32) return 0x7FFFFFFF;
  if (IsUnsigned16(kind) || base == 2 || base == 16) return 0xFFFF;
  return 0x7FFF;
}

// Limits of the 16-bit kinds count in their low words.
template <typename Word>
bool WithinLimits(std::uint16_t bits, std::int32_t min, std::int32_t max) {
  // The limits are narrowed just like the value: for an unsigned kind a `max` of -1 means 65535.
  const auto value = static_cast<Word>(bits);
  return value >= static_cast<Word>(min) && value <= static_cast<Word>(max);
}

}  // namespace

// ---- Numbers ----

String255 FormatNumber(std::int32_t value, std::uint8_t base, std::uint8_t width, std::uint8_t pad,
                       NumKind kind, NumStatus* status) {
  if (base < 2 || base > 16) {
    if (status != nullptr) *status = NumStatus::BadBase;
    return {};
  }
  // Bases 2 and 16 show the bit pattern, never a sign.
  const bool bit_pattern = base == 2 || base == 16;
  bool minus = false;
  std::uint32_t magnitude = 0;
  if (kind == NumKind::Signed32) {
    magnitude = static_cast<std::uint32_t>(value);
    if (value < 0 && !bit_pattern) {
      minus = true;
      // Negating in unsigned arithmetic also works for the smallest value: -2147483648 gives the
      // magnitude 2147483648, which a signed negation could not hold.
      magnitude = 0u - magnitude;
    }
  } else if (IsUnsigned16(kind)) {
    magnitude = static_cast<std::uint16_t>(value);
  } else {
    // Only the low word counts for the 16-bit kinds, so 70000 is shown as 4464.
    const auto low = static_cast<std::int16_t>(value);
    magnitude = static_cast<std::uint16_t>(low);
    if (low < 0 && !bit_pattern) {
      minus = true;
      magnitude = static_cast<std::uint32_t>(-std::int32_t{low});
    }
  }

  std::array<char, 33> digits{};  // 32 binary digits at most, or fewer with a minus
  std::size_t first = digits.size();
  // The digits come out lowest first and are therefore stored from the back of the array. The test
  // stands at the end so that zero still yields one digit.
  do {
    digits[--first] = kDigitChars[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (minus) digits[--first] = '-';
  const std::string_view text(digits.data() + first, digits.size() - first);

  String255 result;
  const std::size_t fill = width > text.size() ? width - text.size() : 0;
  for (std::size_t i = 0; i < fill; ++i) result.Append(pad);
  result.Append(text);
  // -00042, not 000-42; with blanks the sign stays by its digits.
  if (fill > 0 && minus && !IsBlankChar(pad)) {
    // With -42, width 6 and pad '0' the string is 000-42 at this point. The first Set makes it
    // -00-42, and the second overwrites the old sign at index 3, giving -00042.
    result.Set(0, '-');
    result.Set(fill, pad);
  }
  return result;
}

String255 WordStr(std::uint16_t value) {
  return FormatNumber(value, 10, 1, kSpace, NumKind::Unsigned16Word);
}

String255 ByteStr(std::uint8_t value) {
  return FormatNumber(value, 10, 1, kSpace, NumKind::Unsigned16);
}

String255 HexWord(std::uint16_t value) {
  return FormatNumber(value, 16, 4, '0', NumKind::Unsigned16Word);
}

std::int32_t ParseNumber(std::string_view text, std::uint16_t& pos, std::uint8_t base,
                         std::int32_t min, std::int32_t max, NumKind kind, NumStatus& status) {
  text = AsShortText(text);
  const bool wide = kind == NumKind::Signed32;
  const bool is_unsigned = IsUnsigned16(kind);
  if (base < 2 || base > 16) {
    status = NumStatus::BadBase;
    return 1;
  }
  // The position is checked before the first character is read, which also covers empty text. The
  // 16-bit kinds report a bad start with `pos` 0 as well, the 32-bit kind leaves `pos` alone.
  if (pos == 0 || pos > text.size()) {
    status = NumStatus::BadStart;
    if (!wide) pos = 0;
    return 1;
  }

  const std::uint32_t limit = MagnitudeLimit(kind, base);
  std::size_t next = pos - 1u;  // 0-based index of the character at hand
  bool negative = false;
  if (At(text, next) == '+') {
    ++next;
  } else if (At(text, next) == '-') {
    if (is_unsigned) {
      status = NumStatus::OutOfRange;  // `pos` stays on the sign
      return 1;
    }
    negative = true;
    ++next;
  }

  std::uint32_t value = 0;
  const std::size_t digits_start = next;
  for (; next < text.size(); ++next) {
    const std::uint8_t digit = DigitValue(At(text, next));
    if (digit >= base) break;
    // Tests before multiplying, so `value` never exceeds the limit. With 32767 in base 10, a value
    // of 3276 may still take the digit 7 but not 8; `pos` then names the digit that did not fit.
    if (value > limit / base || (value == limit / base && digit > limit % base)) {
      pos = static_cast<std::uint16_t>(next + 1);
      status = NumStatus::Overflow;
      return 1;
    }
    value = value * base + digit;
  }
  // When the whole text was consumed, `pos` is one past its end. A lone sign is consumed too, and
  // then reported as NoDigit.
  pos = static_cast<std::uint16_t>(next + 1);
  if (next == digits_start) {
    status = NumStatus::NoDigit;
    return 1;
  }

  if (wide) {
    // MagnitudeLimit keeps `value` at 0x7FFFFFFF or less here, so neither the cast nor the
    // negation can overflow.
    const std::int32_t result =
        negative ? -static_cast<std::int32_t>(value) : static_cast<std::int32_t>(value);
    if (result < min || result > max) {
      status = NumStatus::OutOfRange;
      return 1;
    }
    status = NumStatus::Ok;
    return result;
  }

  // 16-bit kinds hand back the bit pattern in the low word.
  const auto bits = static_cast<std::uint16_t>(negative ? 0x10000u - value : value);
  const bool inside = is_unsigned ? WithinLimits<std::uint16_t>(bits, min, max)
                                  : WithinLimits<std::int16_t>(bits, min, max);
  if (!inside) {
    status = NumStatus::OutOfRange;
    return 1;
  }
  status = NumStatus::Ok;
  // The result is not sign-extended: -5 comes back as 65531, and a caller wanting a signed word
  // has to narrow it to 16 bits.
  return bits;
}

std::uint8_t DigitValue(std::uint8_t c) { return kDigitValues[c]; }

// ---- Characters ----

std::uint8_t UpCaseChar(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 0x20);
  // The sharp s counts as lower case in IsLowerChar but has no partner here, so it comes back
  // unchanged.
  switch (c) {
    case kLowerAUmlaut: return kUpperAUmlaut;
    case kLowerOUmlaut: return kUpperOUmlaut;
    case kLowerUUmlaut: return kUpperUUmlaut;
    default: return c;
  }
}

std::uint8_t LoCaseChar(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c + 0x20);
  switch (c) {
    case kUpperAUmlaut: return kLowerAUmlaut;
    case kUpperOUmlaut: return kLowerOUmlaut;
    case kUpperUUmlaut: return kLowerUUmlaut;
    default: return c;
  }
}

bool IsDigitChar(std::uint8_t c) { return c >= '0' && c <= '9'; }

bool IsUpperChar(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || c == kUpperAUmlaut || c == kUpperOUmlaut || c == kUpperUUmlaut;
}

bool IsLowerChar(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') || c == kLowerAUmlaut || c == kLowerOUmlaut || c == kLowerUUmlaut ||
         c == kSharpS;
}

bool IsLetterChar(std::uint8_t c) { return IsUpperChar(c) || IsLowerChar(c); }

bool IsAlnumChar(std::uint8_t c) { return IsDigitChar(c) || IsLetterChar(c); }

bool IsBlankChar(std::uint8_t c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 15 || c == 32;
}

// ---- Strings ----

void UpperCase(String255& s) {
  for (std::size_t i = 0; i < s.Length(); ++i) s.Set(i, UpCaseChar(s[i]));
}

void LowerCase(String255& s) {
  for (std::size_t i = 0; i < s.Length(); ++i) s.Set(i, LoCaseChar(s[i]));
}

String255 UpperStr(std::string_view s) {
  String255 result(s);
  UpperCase(result);
  return result;
}

void Capitalise(String255& s) {
  // Digits and punctuation do not count as letters, so "2ND o'neil" becomes "2Nd O'Neil".
  bool after_letter = false;  // judged on the characters as they were
  for (std::size_t i = 0; i < s.Length(); ++i) {
    const std::uint8_t c = s[i];
    s.Set(i, after_letter ? LoCaseChar(c) : UpCaseChar(c));
    after_letter = IsLetterChar(c);
  }
}

void InsertStr(std::string_view src, String255& dst, std::uint8_t at) {
  // Position 0 names no character; like 1 it means the front.
  dst.Insert(at == 0 ? 0 : at - 1u, AsShortText(src));
}

void DeleteStr(String255& s, std::uint8_t at, std::uint8_t count) {
  // Unlike InsertStr and CopyStr, which take position 0 as the front, deleting at 0 does nothing.
  if (at == 0) return;
  s.Erase(at - 1u, count);
}

String255 CopyStr(std::string_view s, std::uint8_t at, std::uint8_t count) {
  s = AsShortText(s);
  const std::size_t start = at == 0 ? 0 : at - 1u;
  // substr throws for a start beyond the end, so that case is answered here first; a `count` that
  // is too large is simply cut at the end.
  if (start >= s.size()) return {};
  return String255(s.substr(start, count));
}

std::uint8_t CharPos(std::uint8_t c, std::string_view s) {
  const std::size_t found = AsShortText(s).find(static_cast<char>(c));
  // The search covers at most 255 characters, so the 1-based position fits in a byte and 0 stays
  // free for "absent".
  return found == std::string_view::npos ? 0 : static_cast<std::uint8_t>(found + 1);
}

void PadLeft(String255& s, std::uint8_t c, std::uint8_t width) {
  // A string already at or over the width is kept whole, never shortened.
  if (s.Length() >= width) return;
  String255 result;
  while (result.Length() + s.Length() < width) result.Append(c);
  result.Append(s);
  s = result;
}

void PadRight(String255& s, std::uint8_t c, std::uint8_t width) {
  while (s.Length() < width) s.Append(c);
}

String255 PadRightStr(std::string_view s, std::uint8_t c, std::uint8_t width) {
  String255 result(s);
  PadRight(result, c, width);
  return result;
}

void PadCentre(String255& s, std::uint8_t c, std::uint8_t width) {
  if (s.Length() >= width) return;
  // A string of 3 in a width of 8 lacks 5: PadLeft widens it to 3 + (5 + 1) / 2 = 6, which puts 3
  // characters on the left, and PadRight adds the other 2.
  PadLeft(s, c, static_cast<std::uint8_t>(s.Length() + (width - s.Length() + 1) / 2));
  PadRight(s, c, width);
}

void TrimLeft(String255& s, std::uint8_t c) {
  std::size_t n = 0;
  while (n < s.Length() && s[n] == c) ++n;
  s.Erase(0, n);
}

void TrimRight(String255& s, std::uint8_t c) {
  std::size_t n = s.Length();
  while (n > 0 && s[n - 1] == c) --n;
  s.Truncate(n);
}

void TrimBoth(String255& s, std::uint8_t c) {
  TrimLeft(s, c);
  TrimRight(s, c);
}

void RemoveChar(String255& s, std::uint8_t c) {
  String255 kept;
  for (std::size_t i = 0; i < s.Length(); ++i) {
    if (s[i] != c) kept.Append(s[i]);
  }
  s = kept;
}

// Replaces each three-byte run in place, moving from left to right. Once the string reaches its
// capacity the loop ends and whatever follows stays packed.
void ExpandRuns(String255& s) {
  constexpr std::uint8_t kRunMark = 0xFF;
  constexpr std::size_t kMax = String255::MaxLength();
  std::size_t i = 0;  // 0-based; a run needs its two bytes after the mark
  while (i + 2 < s.Length() && s.Length() < kMax) {
    if (s[i] != kRunMark) {
      ++i;
      continue;
    }
    // The count is cut so that the string stays within its capacity.
    const std::size_t n = std::min<std::size_t>(s[i + 1], kMax + 3 - s.Length());
    String255 run;
    for (std::size_t k = 0; k < n; ++k) run.Append(s[i + 2]);
    s.Erase(i, 3);
    s.Insert(i, run);
    // Steps over the expanded characters, so a run of FFh bytes is not taken for new marks. A
    // count of 0 just removes the three bytes.
    i += n;
  }
}

// ---- Buffers and arithmetic ----

std::uint16_t ScanBuffer(std::span<const std::uint8_t> buffer, std::uint8_t c, bool backward,
                         std::uint8_t mode) {
  // Cutting the buffer to 65535 bytes keeps each 1-based position within 16 bits. Both directions
  // count from the start of the buffer.
  buffer = buffer.first(std::min(buffer.size(), kMaxBuffer));
  const bool want_equal = mode == 0;
  const auto hit = [&](std::uint8_t b) { return (b == c) == want_equal; };
  if (backward) {
    for (std::size_t i = buffer.size(); i > 0; --i) {
      if (hit(buffer[i - 1])) return static_cast<std::uint16_t>(i);
    }
  } else {
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      if (hit(buffer[i])) return static_cast<std::uint16_t>(i + 1);
    }
  }
  return 0;
}

bool SearchBuffer(std::span<const std::uint8_t> buffer, std::string_view pattern,
                  std::uint16_t& pos) {
  buffer = buffer.first(std::min(buffer.size(), kMaxBuffer));
  const std::size_t m = pattern.size();
  if (m == 0 || m > buffer.size()) return false;

  // How far the window may move when this byte is its last one; 0 for the
  // pattern's own last byte, where the window has to be compared.
  std::array<std::size_t, 256> skip{};
  skip.fill(m);
  // Going upwards lets the rightmost occurrence of a byte win, which gives the smallest shift and
  // so skips no match. For "ABA" this leaves A at 0 and B at 1, and other bytes at 3. In "CCABA"
  // the window is compared at 0, moves by one to 1, sees B as its last byte, moves by 1 again and
  // matches at offset 2.
  for (std::size_t k = 0; k < m; ++k) skip[At(pattern, k)] = m - 1 - k;

  for (std::size_t start = 0; start + m <= buffer.size();) {
    const std::size_t shift = skip[buffer[start + m - 1]];
    if (shift != 0) {
      start += shift;
      continue;
    }
    std::size_t k = m;
    while (k > 0 && buffer[start + k - 1] == At(pattern, k - 1)) --k;
    if (k == 0) {
      pos = static_cast<std::uint16_t>(start);
      return true;
    }
    // The last byte fitted but an earlier one did not; its table entry is 0, so the window has to
    // be moved by hand or the loop would stand still.
    ++start;
  }
  return false;
}

std::uint16_t NextTabStop(std::uint16_t col, std::uint16_t n) {
  constexpr std::uint16_t kNone = 0xFFFF;
  if (n == 0) return kNone;  // no tab fields, so no stop ahead
  // Stops lie at 1, 1 + n, 1 + 2n and so on: with n = 8, column 8 leads to 9 and column 9 to 17.
  // The 32-bit arithmetic lets the sum pass 65535 before it is capped.
  const std::uint32_t column = std::max<std::uint16_t>(col, 1);
  const std::uint32_t stop = ((column - 1) / n + 1) * n + 1;
  return stop > kNone ? kNone : static_cast<std::uint16_t>(stop);
}

std::uint16_t PrevTabStop(std::uint16_t col, std::uint16_t n) {
  // Column 1 is the first stop; nothing lies before it.
  if (n == 0 || col < n || col <= 1) return 1;
  // A column that is itself a stop goes to the one before: with n = 8, column 17 gives 16 - 15 % 8
  // = 9, and column 10 also gives 9.
  return static_cast<std::uint16_t>((col - 1) - ((col - 2) % n));
}

}  // namespace kamrel::screen
