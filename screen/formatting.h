// Numbers to text and back in bases 2 to 16, German-aware case mapping for
// code page 437, and the small string library of the program. Positions in
// strings are 1-based, as in the texts these routines serve.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/short_string.h"

namespace kamrel::screen {

// Result of the last conversion.
enum class NumStatus : std::uint8_t {
  Ok = 0,
  BadBase = 1,   // base outside 2..16
  BadStart = 2,  // start position outside the text
  NoDigit = 3,
  Overflow = 4,
  OutOfRange = 5,  // outside the limits, or a minus sign where none is allowed
};

// Which kind of number a conversion means: 0 and 2 signed 16-bit, 1 and 3
// unsigned 16-bit, 4 signed 32-bit.
enum class NumKind : std::uint8_t {
  Signed16 = 0,
  Unsigned16 = 1,
  Signed16Word = 2,
  Unsigned16Word = 3,
  Signed32 = 4,
};

inline constexpr std::string_view kDigitChars = "0123456789ABCDEF";

// Value as digits of `base`, right-aligned in at least `width` characters
// filled with `pad`. A bad base gives the empty string and, when asked for,
// the status BadBase; a good one leaves `status` alone.
String255 FormatNumber(std::int32_t value, std::uint8_t base, std::uint8_t width, std::uint8_t pad,
                       NumKind kind, NumStatus* status = nullptr);
String255 WordStr(std::uint16_t value);  // decimal, no padding
String255 ByteStr(std::uint8_t value);   // decimal, no padding
String255 HexWord(std::uint16_t value);  // four upper-case hexadecimal digits

// Reads a number from `text` at the 1-based position `pos`, which ends on the
// first character not consumed. Returns 1 whenever `status` is not Ok.
std::int32_t ParseNumber(std::string_view text, std::uint16_t& pos, std::uint8_t base,
                         std::int32_t min, std::int32_t max, NumKind kind, NumStatus& status);

// The value of a character as a digit (0..35), 255 for a non-digit.
std::uint8_t DigitValue(std::uint8_t c);

// ---- Characters (code page 437: ä 84h, ö 94h, ü 81h, Ä 8Eh, Ö 99h, Ü 9Ah, ß E1h) ----
std::uint8_t UpCaseChar(std::uint8_t c);
std::uint8_t LoCaseChar(std::uint8_t c);
bool IsDigitChar(std::uint8_t c);
bool IsUpperChar(std::uint8_t c);
bool IsLowerChar(std::uint8_t c);
bool IsLetterChar(std::uint8_t c);
bool IsAlnumChar(std::uint8_t c);
bool IsBlankChar(std::uint8_t c);  // 0, 9, 10, 12, 13, 15 or 32

// ---- Strings ----
void UpperCase(String255& s);
void LowerCase(String255& s);
String255 UpperStr(std::string_view s);
// First character upper case; then each character lower case after a
// letter and upper case after anything else.
void Capitalise(String255& s);
// Inserts at the 1-based position `at`; beyond the end appends.
void InsertStr(std::string_view src, String255& dst, std::uint8_t at);
void DeleteStr(String255& s, std::uint8_t at, std::uint8_t count);
String255 CopyStr(std::string_view s, std::uint8_t at, std::uint8_t count);
std::uint8_t CharPos(std::uint8_t c, std::string_view s);         // 1-based; 0 when absent
void PadLeft(String255& s, std::uint8_t c, std::uint8_t width);   // right-align
void PadRight(String255& s, std::uint8_t c, std::uint8_t width);  // left-align
String255 PadRightStr(std::string_view s, std::uint8_t c, std::uint8_t width);
// Centres in `width`; an odd extra character goes to the left.
void PadCentre(String255& s, std::uint8_t c, std::uint8_t width);
void TrimLeft(String255& s, std::uint8_t c);
void TrimRight(String255& s, std::uint8_t c);
void TrimBoth(String255& s, std::uint8_t c);
void RemoveChar(String255& s, std::uint8_t c);
// Expands the runs FFh, count, character of a packed string.
void ExpandRuns(String255& s);

// ---- Buffers and arithmetic ----
// Mode 0 finds the first byte equal to `c`, mode 1 the first different one;
// 1-based position from the start of the buffer, 0 when none.
std::uint16_t ScanBuffer(std::span<const std::uint8_t> buffer, std::uint8_t c, bool backward,
                         std::uint8_t mode);
// Finds `pattern` in `buffer`; `pos` receives its 0-based offset.
bool SearchBuffer(std::span<const std::uint8_t> buffer, std::string_view pattern,
                  std::uint16_t& pos);
std::uint16_t NextTabStop(std::uint16_t col, std::uint16_t n);
std::uint16_t PrevTabStop(std::uint16_t col, std::uint16_t n);

}  // namespace kamrel::screen
