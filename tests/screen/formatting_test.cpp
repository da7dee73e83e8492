#include "screen/formatting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"

namespace kamrel::screen {
namespace {

using namespace kamrel::literals;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---- FormatNumber ----

struct FormatCase {
  std::int32_t value;
  std::uint8_t base;
  std::uint8_t width;
  std::uint8_t pad;
  NumKind kind;
  std::string_view expected;
};

TEST(FormatNumber, DigitsWidthPadAndSign) {
  const FormatCase cases[] = {
      {0, 10, 0, ' ', NumKind::Unsigned16, "0"},
      {5, 10, 3, ' ', NumKind::Unsigned16, "  5"},
      {35, 16, 4, '0', NumKind::Unsigned16, "0023"},
      {255, 2, 0, ' ', NumKind::Unsigned16, "11111111"},
      {12345, 10, 2, ' ', NumKind::Unsigned16Word, "12345"},
      // 16-bit kinds see only the low word.
      {0x12345, 10, 0, ' ', NumKind::Unsigned16, "9029"},
      {0x1FFFF, 10, 0, ' ', NumKind::Signed16, "-1"},
      {-1, 16, 0, '0', NumKind::Signed16Word, "FFFF"},
      {-1, 10, 0, ' ', NumKind::Signed16Word, "-1"},
      {-32768, 10, 0, ' ', NumKind::Signed16, "-32768"},
      {-8, 8, 0, ' ', NumKind::Signed16, "-10"},
      {-32768, 2, 0, ' ', NumKind::Signed16, "1000000000000000"},
      {-1, 10, 0, ' ', NumKind::Unsigned16, "65535"},
      // 32 bits.
      {70000, 10, 0, ' ', NumKind::Signed32, "70000"},
      {-1, 16, 0, '0', NumKind::Signed32, "FFFFFFFF"},
      {-256, 16, 0, '0', NumKind::Signed32, "FFFFFF00"},
      {-1, 2, 0, ' ', NumKind::Signed32, "11111111111111111111111111111111"},
      {-1, 15, 0, ' ', NumKind::Signed32, "-1"},
      {std::numeric_limits<std::int32_t>::min(), 10, 0, ' ', NumKind::Signed32, "-2147483648"},
      {std::numeric_limits<std::int32_t>::max(), 3, 0, ' ', NumKind::Signed32,
       "12112122212110202101"},
      // The minus leads a field of visible fill characters.
      {-42, 10, 6, '0', NumKind::Signed16, "-00042"},
      {-42, 10, 6, '*', NumKind::Signed16, "-***42"},
      {-42, 10, 6, ' ', NumKind::Signed16, "   -42"},
      {-42, 10, 5, '\t', NumKind::Signed16, "\t\t-42"},
      {-42, 10, 3, '0', NumKind::Signed16, "-42"},
      {-42, 10, 1, '0', NumKind::Signed32, "-42"},
      {-7, 10, 4, '0', NumKind::Signed32, "-007"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " base " << int{c.base} << " width "
                                    << int{c.width} << " kind " << int(c.kind));
    NumStatus status = NumStatus::Ok;
    EXPECT_EQ(FormatNumber(c.value, c.base, c.width, c.pad, c.kind, &status).View(), c.expected);
    EXPECT_EQ(status, NumStatus::Ok);
  }
}

TEST(FormatNumber, WidestFieldFillsTheWholeString) {
  const String255 text = FormatNumber(-3, 10, 255, '0', NumKind::Signed16);
  ASSERT_EQ(text.Length(), 255u);
  EXPECT_EQ(text[0], '-');
  EXPECT_EQ(text.View().substr(1, 253), std::string(253, '0'));
  EXPECT_EQ(text[254], '3');
}

TEST(FormatNumber, BadBaseGivesEmptyTextAndStatus) {
  for (const std::uint8_t base : {0, 1, 17, 255}) {
    SCOPED_TRACE(int{base});
    NumStatus status = NumStatus::Ok;
    EXPECT_TRUE(FormatNumber(7, base, 4, ' ', NumKind::Unsigned16Word, &status).Empty());
    EXPECT_EQ(status, NumStatus::BadBase);
  }
  EXPECT_TRUE(FormatNumber(7, 17, 4, ' ', NumKind::Unsigned16Word).Empty());
}

TEST(FormatNumber, SuccessLeavesAnEarlierStatus) {
  NumStatus status = NumStatus::Overflow;
  EXPECT_EQ(FormatNumber(7, 10, 0, ' ', NumKind::Unsigned16, &status).View(), "7");
  EXPECT_EQ(status, NumStatus::Overflow);
}

TEST(FormatNumber, Shortcuts) {
  EXPECT_EQ(HexWord(0xB800).View(), "B800");
  EXPECT_EQ(HexWord(0x000A).View(), "000A");
  EXPECT_EQ(WordStr(65535).View(), "65535");
  EXPECT_EQ(WordStr(0).View(), "0");
  EXPECT_EQ(ByteStr(255).View(), "255");
}

// ---- ParseNumber ----

struct ParseCase {
  std::string_view text;
  std::uint16_t pos;
  std::uint8_t base;
  std::int32_t min;
  std::int32_t max;
  NumKind kind;
  std::int32_t value;
  NumStatus status;
  std::uint16_t end_pos;
};

constexpr std::int32_t kWordMax = 0xFFFF;

TEST(ParseNumber, StatusValueAndPosition) {
  using enum NumStatus;
  const NumKind word = NumKind::Unsigned16Word;
  const NumKind sword = NumKind::Signed16;
  const NumKind wide = NumKind::Signed32;
  const ParseCase cases[] = {
      {"123", 1, 10, 0, kWordMax, word, 123, Ok, 4},
      {"12x", 1, 10, 0, kWordMax, word, 12, Ok, 3},
      {"a=12;", 3, 10, 0, kWordMax, word, 12, Ok, 5},
      {"+7", 1, 10, 0, kWordMax, word, 7, Ok, 3},
      {"65535", 1, 10, 0, kWordMax, word, 65535, Ok, 6},
      {"ff", 1, 16, 0, kWordMax, word, 255, Ok, 3},
      {"19", 1, 8, 0, kWordMax, word, 1, Ok, 2},
      {"70000", 1, 10, 0, kWordMax, word, 1, Overflow, 5},
      {"65536", 1, 10, 0, kWordMax, word, 1, Overflow, 5},
      {"-5", 1, 10, 0, kWordMax, word, 1, OutOfRange, 1},
      {"", 1, 10, 0, kWordMax, word, 1, BadStart, 0},
      {"12", 0, 10, 0, kWordMax, word, 1, BadStart, 0},
      {"12", 3, 10, 0, kWordMax, word, 1, BadStart, 0},
      {"x", 1, 10, 0, kWordMax, word, 1, NoDigit, 1},
      {" 1", 1, 10, 0, kWordMax, word, 1, NoDigit, 1},
      {"+", 1, 10, 0, kWordMax, word, 1, NoDigit, 2},
      {"G", 1, 16, 0, kWordMax, word, 1, NoDigit, 1},
      {"12", 1, 17, 0, kWordMax, word, 1, BadBase, 1},
      // Limits count in their low words, unsigned here.
      {"5", 1, 10, 10, 20, word, 1, OutOfRange, 2},
      {"6", 1, 10, 0, 0x10005, word, 1, OutOfRange, 2},
      {"40000", 1, 10, 0, -1, word, 40000, Ok, 6},
      // Signed words: the result is the 16-bit pattern, the limits signed.
      {"-5", 1, 10, -10, 10, sword, 0xFFFB, Ok, 3},
      {"-", 1, 10, -10, 10, sword, 1, NoDigit, 2},
      {"32767", 1, 10, -32768, 32767, sword, 32767, Ok, 6},
      {"32768", 1, 10, -32768, 32767, sword, 1, Overflow, 5},
      {"-11", 1, 10, -10, 10, sword, 1, OutOfRange, 4},
      {"40000", 1, 16, -32768, 32767, sword, 1, Overflow, 5},
      {"FFFF", 1, 16, -1, -1, sword, 0xFFFF, Ok, 5},
      {"FFFF", 1, 16, 0, 32767, sword, 1, OutOfRange, 5},
      // 32 bits, signed in every base.
      {"-2147483647", 1, 10, std::numeric_limits<std::int32_t>::min(), 0, wide, -2147483647, Ok,
       12},
      {"2147483648", 1, 10, 0, std::numeric_limits<std::int32_t>::max(), wide, 1, Overflow, 10},
      {"-FF", 1, 16, -255, 0, wide, -255, Ok, 4},
      {"+1a", 1, 16, 0, 100, wide, 26, Ok, 4},
      {"70000", 1, 10, 0, 100000, wide, 70000, Ok, 6},
      {"70000", 1, 10, 0, 69999, wide, 1, OutOfRange, 6},
      {"-", 1, 10, -5, 5, wide, 1, NoDigit, 2},
      {"12", 3, 10, 0, 100, wide, 1, BadStart, 3},
      {"12", 0, 10, 0, 100, wide, 1, BadStart, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" from " << c.pos << " base "
                                    << int{c.base} << " kind " << int(c.kind));
    std::uint16_t pos = c.pos;
    NumStatus status = NumStatus::Ok;
    EXPECT_EQ(ParseNumber(c.text, pos, c.base, c.min, c.max, c.kind, status), c.value);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(pos, c.end_pos);
  }
}

TEST(ParseNumber, ReadsBackWhatFormatNumberWrites) {
  for (const std::uint8_t base : {2, 7, 10, 16}) {
    for (const std::int32_t value : {0, 1, 999, 32767, 65535}) {
      SCOPED_TRACE(testing::Message() << value << " base " << int{base});
      const String255 text = FormatNumber(value, base, 0, ' ', NumKind::Unsigned16Word);
      std::uint16_t pos = 1;
      NumStatus status = NumStatus::BadBase;
      EXPECT_EQ(ParseNumber(text, pos, base, 0, kWordMax, NumKind::Unsigned16Word, status), value);
      EXPECT_EQ(status, NumStatus::Ok);
      EXPECT_EQ(pos, text.Length() + 1);
    }
  }
}

TEST(DigitValue, LettersCountOnFromTen) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {
      {'0', 0},   {'9', 9},    {'A', 10},   {'F', 15},   {'Z', 35},  {'a', 10},
      {'z', 35},  {'/', 255},  {':', 255},  {'@', 255},  {'[', 255}, {'`', 255},
      {'{', 255}, {0x8E, 255}, {0x00, 255}, {0xFF, 255},
  };
  for (const auto& [c, value] : cases) {
    SCOPED_TRACE(int{c});
    EXPECT_EQ(DigitValue(c), value);
  }
}

// ---- Characters ----

TEST(CaseMapping, ChangesOnlyTheLettersThatHaveAPartner) {
  const std::string_view lower = "abcdefghijklmnopqrstuvwxyzäöü"_cp;
  const std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÜ"_cp;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const auto c = static_cast<std::uint8_t>(code);
    const std::size_t in_lower = lower.find(static_cast<char>(c));
    const std::size_t in_upper = upper.find(static_cast<char>(c));
    EXPECT_EQ(UpCaseChar(c),
              in_lower == std::string_view::npos ? c : static_cast<std::uint8_t>(upper[in_lower]));
    EXPECT_EQ(LoCaseChar(c),
              in_upper == std::string_view::npos ? c : static_cast<std::uint8_t>(lower[in_upper]));
  }
}

struct CharClassCase {
  std::uint8_t c;
  bool digit, upper, lower, blank;
};

TEST(CharClasses, GermanLettersDigitsAndBlanks) {
  const CharClassCase cases[] = {
      {'0', true, false, false, false},   {'9', true, false, false, false},
      {'A', false, true, false, false},   {'Z', false, true, false, false},
      {'a', false, false, true, false},   {'z', false, false, true, false},
      {0x8E, false, true, false, false},   // Ä
      {0x99, false, true, false, false},   // Ö
      {0x9A, false, true, false, false},   // Ü
      {0x84, false, false, true, false},   // ä
      {0x94, false, false, true, false},   // ö
      {0x81, false, false, true, false},   // ü
      {0xE1, false, false, true, false},   // ß
      {0x80, false, false, false, false},  // Ç
      {0x82, false, false, false, false},  // é
      {'@', false, false, false, false},  {'[', false, false, false, false},
      {'_', false, false, false, false},  {0xFF, false, false, false, false},
      {0, false, false, false, true},     {9, false, false, false, true},
      {10, false, false, false, true},    {11, false, false, false, false},
      {12, false, false, false, true},    {13, false, false, false, true},
      {14, false, false, false, false},   {15, false, false, false, true},
      {32, false, false, false, true},
  };
  for (const CharClassCase& c : cases) {
    SCOPED_TRACE(int{c.c});
    EXPECT_EQ(IsDigitChar(c.c), c.digit);
    EXPECT_EQ(IsUpperChar(c.c), c.upper);
    EXPECT_EQ(IsLowerChar(c.c), c.lower);
    EXPECT_EQ(IsLetterChar(c.c), c.upper || c.lower);
    EXPECT_EQ(IsAlnumChar(c.c), c.digit || c.upper || c.lower);
    EXPECT_EQ(IsBlankChar(c.c), c.blank);
  }
}

// ---- Strings ----

TEST(StringCase, UpperLowerAndCapitalise) {
  String255 s("Größe über Maß"_cp);
  UpperCase(s);
  EXPECT_EQ(s.View(), "GRÖßE ÜBER MAß"_cp);
  LowerCase(s);
  EXPECT_EQ(s.View(), "größe über maß"_cp);
  EXPECT_EQ(UpperStr("kämrel 1"_cp).View(), "KÄMREL 1"_cp);

  const std::pair<std::string_view, std::string_view> capitalised[] = {
      {"hALLO wELT", "Hallo Welt"},
      {"über-ÄRGER"_cp, "Über-Ärger"_cp},
      {"o'neil 2tE", "O'Neil 2Te"},
      {"", ""},
  };
  for (const auto& [text, expected] : capitalised) {
    String255 t(text);
    Capitalise(t);
    EXPECT_EQ(t.View(), expected);
  }
}

TEST(StringEdit, InsertStr) {
  struct Case {
    std::string_view dst, src;
    std::uint8_t at;
    std::string_view expected;
  };
  const Case cases[] = {
      {"abc", "XY", 2, "aXYbc"},   {"abc", "XY", 1, "XYabc"}, {"abc", "XY", 4, "abcXY"},
      {"abc", "XY", 200, "abcXY"}, {"", "XY", 5, "XY"},       {"abc", "", 2, "abc"},
      {"abc", "XY", 0, "XYabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " into " << c.dst << " at " << int{c.at});
    String255 s(c.dst);
    InsertStr(c.src, s, c.at);
    EXPECT_EQ(s.View(), c.expected);
  }
}

TEST(StringEdit, InsertStrCutsTheEndAtTheCapacity) {
  String255 s(std::string(254, 'a'));
  s.Append('z');
  InsertStr("XY", s, 2);
  ASSERT_EQ(s.Length(), 255u);
  EXPECT_EQ(s.View().substr(0, 4), "aXYa");
  EXPECT_EQ(s[254], 'a');  // the "z" fell off
}

struct RangeCase {
  std::string_view text;
  std::uint8_t at, count;
  std::string_view expected;
};

TEST(StringEdit, DeleteStr) {
  const RangeCase cases[] = {
      {"abcdef", 2, 3, "aef"},
      {"abcdef", 5, 10, "abcd"},
      {"abcdef", 6, 1, "abcde"},
      {"abcdef", 0, 2, "abcdef"},
      {"abcdef", 7, 1, "abcdef"},
      {"abcdef", 3, 0, "abcdef"},
      {"", 1, 1, ""},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " at " << int{c.at} << " count " << int{c.count});
    String255 s(c.text);
    DeleteStr(s, c.at, c.count);
    EXPECT_EQ(s.View(), c.expected);
  }
}

TEST(StringEdit, CopyStr) {
  const RangeCase cases[] = {
      {"abcdef", 2, 3, "bcd"}, {"abcdef", 5, 10, "ef"}, {"abcdef", 6, 255, "f"},
      {"abcdef", 7, 1, ""},    {"abcdef", 1, 0, ""},    {"abcdef", 0, 2, "ab"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " at " << int{c.at} << " count " << int{c.count});
    EXPECT_EQ(CopyStr(c.text, c.at, c.count).View(), c.expected);
  }
}

TEST(StringSearch, CharPos) {
  EXPECT_EQ(CharPos('c', "abcabc"), 3);
  EXPECT_EQ(CharPos('a', "abcabc"), 1);
  EXPECT_EQ(CharPos('x', "abcabc"), 0);
  EXPECT_EQ(CharPos('a', ""), 0);
  EXPECT_EQ(CharPos(0x81, "Grün"_cp), 3);
  // Past the 255th character no position can be told.
  EXPECT_EQ(CharPos('x', std::string(255, '-') + "x"), 0);
  EXPECT_EQ(CharPos('x', std::string(254, '-') + "x"), 255);
}

TEST(StringPad, LeftRightAndCentre) {
  String255 s("5");
  PadLeft(s, '0', 3);
  EXPECT_EQ(s.View(), "005");
  PadLeft(s, '0', 2);
  EXPECT_EQ(s.View(), "005");
  PadRight(s, '.', 5);
  EXPECT_EQ(s.View(), "005..");
  EXPECT_EQ(PadRightStr("ab", '-', 4).View(), "ab--");
  EXPECT_EQ(PadRightStr("abcde", '-', 4).View(), "abcde");

  const struct {
    std::string_view text;
    std::uint8_t width;
    std::string_view expected;
  } centred[] = {{"ab", 5, "**ab*"}, {"ab", 6, "**ab**"}, {"abc", 2, "abc"}, {"", 3, "***"}};
  for (const auto& c : centred) {
    String255 t(c.text);
    PadCentre(t, '*', c.width);
    EXPECT_EQ(t.View(), c.expected);
  }

  String255 full("x");
  PadLeft(full, ' ', 255);
  EXPECT_EQ(full.Length(), 255u);
  EXPECT_EQ(full[254], 'x');
}

TEST(StringTrim, TrimAndRemove) {
  String255 s("  a b  ");
  TrimLeft(s, ' ');
  EXPECT_EQ(s.View(), "a b  ");
  s = "  a b  ";
  TrimRight(s, ' ');
  EXPECT_EQ(s.View(), "  a b");
  s = "  a b  ";
  TrimBoth(s, ' ');
  EXPECT_EQ(s.View(), "a b");
  s = "***";
  TrimBoth(s, '*');
  EXPECT_TRUE(s.Empty());
  s = "-a--b-c-";
  RemoveChar(s, '-');
  EXPECT_EQ(s.View(), "abc");
}

TEST(ExpandRuns, RunsBecomeRepeatedCharacters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\xFF\x05x", "xxxxx"},
      {"a\xFF\x03y"
       "b",
       "ayyyb"},
      {"\xFF\x02"
       "a\xFF\x01"
       "b\xFF\x03"
       "c",
       "aabccc"},
      {std::string_view("\xFF\x00xz", 4), "z"},
      {"\xFF\x02\xFFq", "\xFF\xFFq"},  // expanded bytes are not read again
      {"ab\xFF\x05", "ab\xFF\x05"},    // a run cut short stays as it is
      {"abc", "abc"},
  };
  for (const auto& [packed, expected] : cases) {
    String255 s(packed);
    ExpandRuns(s);
    EXPECT_EQ(s.View(), expected);
  }
}

TEST(ExpandRuns, StopsAtTheCapacity) {
  String255 s("\xFF\xFFx\xFF\x02y");
  ExpandRuns(s);
  ASSERT_EQ(s.Length(), 255u);
  EXPECT_EQ(s.View().substr(0, 252), std::string(252, 'x'));
  EXPECT_EQ(s.View().substr(252), "\xFF\x02y");
}

// ---- Buffers and arithmetic ----

TEST(ScanBuffer, EqualOrDifferentFromEitherEnd) {
  const auto buffer = Bytes("aabca");
  EXPECT_EQ(ScanBuffer(buffer, 'a', false, 0), 1);
  EXPECT_EQ(ScanBuffer(buffer, 'a', true, 0), 5);
  EXPECT_EQ(ScanBuffer(buffer, 'a', false, 1), 3);
  EXPECT_EQ(ScanBuffer(buffer, 'a', true, 1), 4);
  EXPECT_EQ(ScanBuffer(buffer, 'c', false, 0), 4);
  EXPECT_EQ(ScanBuffer(buffer, 'z', true, 0), 0);
  EXPECT_EQ(ScanBuffer(Bytes("aaa"), 'a', false, 1), 0);
  EXPECT_EQ(ScanBuffer({}, 'a', false, 0), 0);
}

TEST(SearchBuffer, FindsTheFirstOccurrence) {
  struct Case {
    std::string_view buffer, pattern;
    bool found;
    std::uint16_t pos;
  };
  const Case cases[] = {
      {"hello world", "world", true, 6},
      {"hello", "he", true, 0},
      {"abcabd", "abd", true, 3},
      {"xaxaa", "xaa", true, 2},
      {"abab", "ab", true, 0},
      {"abc", "abc", true, 0},
      {"abcdef", "abx", false, 0},
      {"ab", "abc", false, 0},
      {"abc", "", false, 0},
      {std::string_view("A=1\0\0", 5), std::string_view("\0\0", 2), true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " in " << c.buffer);
    std::uint16_t pos = 0;
    EXPECT_EQ(SearchBuffer(Bytes(c.buffer), c.pattern, pos), c.found);
    if (c.found) {
      EXPECT_EQ(pos, c.pos);
    }
  }
}

// The skip table must never jump over a match: compare with a plain search
// on every short text of two letters.
TEST(SearchBuffer, AgreesWithAPlainSearch) {
  std::vector<std::string> texts = {""};
  for (std::size_t begin = 0; texts.back().size() < 7;) {
    const std::size_t end = texts.size();
    for (std::size_t i = begin; i < end; ++i) {
      texts.push_back(texts[i] + 'a');
      texts.push_back(texts[i] + 'b');
    }
    begin = end;
  }
  for (const std::string& buffer : texts) {
    for (const std::string& pattern : texts) {
      if (pattern.empty() || pattern.size() > 4) continue;
      const std::size_t expected = std::string_view(buffer).find(pattern);
      std::uint16_t pos = 0;
      const bool found = SearchBuffer(Bytes(buffer), pattern, pos);
      ASSERT_EQ(found, expected != std::string_view::npos) << pattern << " in " << buffer;
      if (found) {
        ASSERT_EQ(pos, expected) << pattern << " in " << buffer;
      }
    }
  }
}

TEST(SearchBuffer, LooksAtTheFirst65535BytesOnly) {
  std::string buffer(70000, '.');
  buffer.replace(69000, 3, "end");
  std::uint16_t pos = 0;
  EXPECT_FALSE(SearchBuffer(Bytes(buffer), "end", pos));
  buffer.replace(65532, 3, "end");
  ASSERT_TRUE(SearchBuffer(Bytes(buffer), "end", pos));
  EXPECT_EQ(pos, 65532);
}

TEST(TabStops, NextAndPrevious) {
  struct Case {
    std::uint16_t col, n, next, prev;
  };
  const Case cases[] = {
      {1, 8, 9, 1},
      {8, 8, 9, 1},
      {9, 8, 17, 1},
      {10, 8, 17, 9},
      {17, 8, 25, 9},
      {3, 8, 9, 1},
      {5, 1, 6, 4},
      {1, 1, 2, 1},
      {0, 8, 9, 1},
      {0, 1, 2, 1},
      {65530, 8, 0xFFFF, 65529},
      {5, 0, 0xFFFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.col << " every " << c.n);
    EXPECT_EQ(NextTabStop(c.col, c.n), c.next);
    EXPECT_EQ(PrevTabStop(c.col, c.n), c.prev);
  }
}

}  // namespace
}  // namespace kamrel::screen
