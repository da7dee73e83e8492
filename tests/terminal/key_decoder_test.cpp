#include "platform/backends/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/key_codes.h"
#include "platform/devices/pc_keyboard.h"
#include "tests/support/typed_key_printer.h"

namespace kamrel::platform {

namespace {

using namespace keys;

constexpr std::int64_t kMs = 1'000'000;

MachineInput Key(std::uint16_t word, std::uint8_t shift = 0) {
  return MachineInput::Key(word, shift);
}

// A mouse report: the pointer at a 0-based terminal cell, then its button.
MachineInput MouseAt(int col, int row) { return MachineInput::MouseAt(col, row); }
constexpr MachineInput kLeftDown = MachineInput::MouseButton(false, true);
constexpr MachineInput kLeftUp = MachineInput::MouseButton(false, false);
constexpr MachineInput kRightDown = MachineInput::MouseButton(true, true);

// Everything the bytes give once the Esc timeout has passed.
std::vector<MachineInput> Decode(const std::string& bytes) {
  KeyDecoder decoder;
  decoder.Feed(bytes, 0);
  std::vector<MachineInput> events;
  while (auto event = decoder.Next(0)) events.push_back(*event);
  while (auto event = decoder.Next(50 * kMs)) events.push_back(*event);
  return events;
}

struct Case {
  const char* Name;
  std::string Bytes;
  std::vector<MachineInput> Events;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

class KeyDecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, BytesBecomeBiosWords) {
  EXPECT_EQ(Decode(GetParam().Bytes), GetParam().Events) << GetParam().Name;
}

constexpr std::uint8_t kCtrl = kShiftCtrl;

INSTANTIATE_TEST_SUITE_P(
    Ascii, KeyDecoderTable,
    ::testing::Values(
        Case{"letters with their scan codes", "aZ", {Key(0x1E61), Key(0x2C5A)}},
        Case{"digits and signs", "1+ ", {Key(0x0231), Key(0x0D2B), Key(0x3920)}},
        Case{"enter, tab, both backspaces",
             "\r\t\x7f\x08",
             {Key(0x1C0D), Key(0x0F09), Key(0x0E08), Key(0x0E08)}},
        Case{"ctrl letters tell ctrl", "\x01\x13", {Key(0x1E01, kCtrl), Key(0x1F13, kCtrl)}},
        Case{"ctrl-c is the break key", "\x03", {MachineInput::Break()}},
        Case{"ctrl-z suspends", "\x1a", {kSuspendKey}}, Case{"a lone esc", "\x1b", {Key(0x011B)}},
        Case{"esc esc", "\x1b\x1b", {Key(0x011B), Key(0x011B)}}));

INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, KeyDecoderTable,
    ::testing::Values(Case{"xterm F1-F4", "\x1bOP\x1bOS", {Key(0x3B00), Key(0x3E00)}},
                      Case{"vt220 F1, F5, F6, F10",
                           "\x1b[11~\x1b[15~\x1b[17~\x1b[21~",
                           {Key(0x3B00), Key(0x3F00), Key(0x4000), Key(0x4400)}},
                      Case{"linux console F1 and F5", "\x1b[[A\x1b[[E", {Key(0x3B00), Key(0x3F00)}},
                      Case{"shift, ctrl, alt F1",
                           "\x1b[1;2P\x1b[1;5P\x1b[1;3P",
                           {Key(0x5400, kShiftLeft), Key(0x5E00, kCtrl), Key(0x6800, kShiftAlt)}},
                      Case{"F11 and F12 have no code", "\x1b[23~\x1b[24~", {}}));

INSTANTIATE_TEST_SUITE_P(
    CursorKeys, KeyDecoderTable,
    ::testing::Values(
        Case{"arrows normal and application",
             "\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD",
             {Key(0x4800), Key(0x5000), Key(0x4D00), Key(0x4B00), Key(0x4800), Key(0x4B00)}},
        Case{"home in every dialect",
             "\x1b[H\x1b[1~\x1b[7~\x1bOH",
             {Key(0x4700), Key(0x4700), Key(0x4700), Key(0x4700)}},
        Case{"end in every dialect",
             "\x1b[F\x1b[4~\x1b[8~\x1bOF",
             {Key(0x4F00), Key(0x4F00), Key(0x4F00), Key(0x4F00)}},
        Case{"page keys, ins, del",
             "\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
             {Key(0x4900), Key(0x5100), Key(0x5200), Key(0x5300)}},
        Case{"shift tab", "\x1b[Z", {Key(0x0F00, kShiftLeft)}},
        Case{"ctrl left and right",
             "\x1b[1;5D\x1b[1;5C\x1bOd\x1bOc",
             {Key(0x7300, kCtrl), Key(0x7400, kCtrl), Key(0x7300, kCtrl), Key(0x7400, kCtrl)}},
        Case{"ctrl up and down stay arrows with ctrl",
             "\x1b[1;5A\x1b[1;5B\x1bOa",
             {Key(0x4800, kCtrl), Key(0x5000, kCtrl), Key(0x4800, kCtrl)}},
        Case{"rxvt ctrl home by its final byte", "\x1b[7^", {Key(0x7700, kCtrl)}},
        Case{
            "keypad digits with numlock",
            "\x1bOw\x1bOx\x1bOq",
            {Key(0x4737, kShiftNumLock), Key(0x4838, kShiftNumLock), Key(0x4F31, kShiftNumLock)}}));

INSTANTIATE_TEST_SUITE_P(
    Modifiers, KeyDecoderTable,
    ::testing::Values(
        Case{"alt and ctrl-home by parameter",
             "\x1b[1;3A\x1b[1;5H",
             {Key(0x4800, kShiftAlt), Key(0x7700, kCtrl)}},
        Case{"tilde keys with a modifier parameter",
             "\x1b[5;5~\x1b[15;2~\x1b[3;6~",
             {Key(0x8400, kCtrl), Key(0x5800, kShiftLeft), Key(0x5300, kShiftLeft | kCtrl)}},
        Case{"rxvt tells the modifier by the final byte",
             "\x1b[5^\x1b[2$\x1b[3@\x1b[a\x1b[d",
             {Key(0x8400, kCtrl), Key(0x5200, kShiftLeft), Key(0x5300, kShiftLeft | kCtrl),
              Key(0x4800, kShiftLeft), Key(0x4B00, kShiftLeft)}},
        Case{"rxvt shift with page up, alone", "\x1b[5$", {Key(0x4900, kShiftLeft)}},
        Case{"empty, colon-separated and surplus parameters",
             "\x1b[;5A\x1b[1:5B\x1b[1;2;3;4;5~",
             {Key(0x4800, kCtrl), Key(0x5000, kCtrl), Key(0x4700, kShiftLeft)}},
        Case{"huge numbers and intermediate bytes name no key",
             "\x1b[99999~\x1b[2 qx",
             {Key(0x2D78)}}));

INSTANTIATE_TEST_SUITE_P(AltKeys, KeyDecoderTable,
                         ::testing::Values(Case{"alt letters",
                                                "\x1bs\x1bm\x1bq\x1bz",
                                                {Key(0x1F00, kShiftAlt), Key(0x3200, kShiftAlt),
                                                 Key(0x1000, kShiftAlt), Key(0x2C00, kShiftAlt)}},
                                           Case{
                                               "alt with shift", "\x1bS", {Key(0x1F00, kShiftAlt)}},
                                           Case{"alt digit",
                                                "\x1b"
                                                "1",
                                                {Key(0x7800, kShiftAlt)}},
                                           Case{"esc then a key without alt code",
                                                "\x1b\r",
                                                {Key(0x011B), Key(0x1C0D)}}));

INSTANTIATE_TEST_SUITE_P(
    Text, KeyDecoderTable,
    ::testing::Values(Case{"umlauts",
                           "äöüÄÖÜß",
                           {Key(0x84), Key(0x94), Key(0x81), Key(0x8E), Key(0x99), Key(0x9A),
                            Key(0xE1)}},
                      Case{"no code page character is dropped", "€a", {Key(0x1E61)}},
                      Case{"broken utf-8 is dropped", "\xc3(\xff", {Key(0x0A28)}}));

INSTANTIATE_TEST_SUITE_P(MouseReports, KeyDecoderTable,
                         ::testing::Values(Case{"sgr press and release",
                                                "\x1b[<0;10;5M\x1b[<0;10;5m",
                                                {MouseAt(9, 4), kLeftDown, MouseAt(9, 4), kLeftUp}},
                                           Case{"sgr right button and motion",
                                                "\x1b[<2;1;1M\x1b[<35;20;3M",
                                                {MouseAt(0, 0), kRightDown, MouseAt(19, 2)}},
                                           Case{"wheel is ignored", "\x1b[<64;1;1M", {}},
                                           Case{"x10 press and release",
                                                "\x1b[M *%\x1b[M#*%",
                                                {MouseAt(9, 4), kLeftDown, MouseAt(9, 4),
                                                 kLeftUp}}));

INSTANTIATE_TEST_SUITE_P(
    Garbage, KeyDecoderTable,
    ::testing::Values(
        Case{"unknown sequences vanish", "\x1b[200~x\x1b[?1;2c", {Key(0x2D78)}},
        Case{"a broken sequence loses what follows not", "\x1b[1\x01", {Key(0x1E01, kCtrl)}}));

// What the bytes give when they arrive in pieces cut at `cuts`, all at
// the same moment, and then once the Esc timeout has passed.
std::vector<MachineInput> DecodeInPieces(const std::string& bytes, std::vector<std::size_t> cuts) {
  KeyDecoder decoder;
  std::vector<MachineInput> events;
  std::size_t from = 0;
  cuts.push_back(bytes.size());
  for (const std::size_t cut : cuts) {
    decoder.Feed(std::string_view(bytes).substr(from, cut - from), 0);
    from = cut;
    while (auto event = decoder.Next(0)) events.push_back(*event);
  }
  while (auto event = decoder.Next(50 * kMs)) events.push_back(*event);
  return events;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += b >= 0x20 && b < 0x7F ? std::string(1, c) : "\\x" + std::to_string(b);
  }
  return text;
}

// Wherever the reads split the bytes, they give the same; an overlong
// sequence among them is swallowed up to its final byte, and what comes
// after it is input again.
TEST_P(KeyDecoderTable, DecodesTheSameHoweverSplit) {
  const Case& c = GetParam();
  for (std::size_t cut = 1; cut < c.Bytes.size(); ++cut) {
    EXPECT_EQ(DecodeInPieces(c.Bytes, {cut}), c.Events) << c.Name << ", cut at " << cut;
  }
  std::vector<std::size_t> every_byte;
  for (std::size_t cut = 1; cut < c.Bytes.size(); ++cut) every_byte.push_back(cut);
  EXPECT_EQ(DecodeInPieces(c.Bytes, every_byte), c.Events) << c.Name << ", byte by byte";
}

INSTANTIATE_TEST_SUITE_P(
    Overlong, KeyDecoderTable,
    ::testing::Values(
        Case{"csi of 38 digits", "\x1b[" + std::string(38, '1') + ";5~x", {Key(0x2D78)}},
        Case{"csi just too long", "\x1b[" + std::string(30, '1') + "~x", {Key(0x2D78)}},
        Case{"csi just short enough", "\x1b[" + std::string(26, '0') + "15~", {Key(0x3F00)}},
        Case{"csi broken off by a control key",
             "\x1b[" + std::string(40, '2') + "\x01",
             {Key(0x1E01, kCtrl)}},
        Case{"ss3 of 40 digits", "\x1bO" + std::string(40, '1') + "Px", {Key(0x2D78)}},
        Case{"ss3 then a sequence", "\x1bO" + std::string(40, '1') + "\x1b[A", {Key(0x4800)}}));

// Random input from the bytes that sequences are made of: one read or many
// gives the same keys.
TEST(KeyDecoder, OneReadOrManyDecodeTheSame) {
  const std::string pieces[] = {"\x1b", "[",    "O",    ";",    "<",    "M",        "~",     "$",
                                "1",    "5",    "a",    "P",    "\x03", "\x7f",     " ",     "[[",
                                "\xc3", "\xa4", "\xe2", "\x80", "\xff", "\x1b[<0;", "\x1b[M"};
  std::mt19937 random(14);
  for (int round = 0; round < 20'000; ++round) {
    std::string bytes;
    const int count = std::uniform_int_distribution(1, 12)(random);
    for (int i = 0; i < count; ++i) {
      if (random() % 6 == 0) {
        bytes += std::string(random() % 40, static_cast<char>('0' + random() % 10));
      } else {
        bytes += pieces[random() % std::size(pieces)];
      }
    }
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1; at < bytes.size(); ++at) {
      if (random() % 3 == 0) cuts.push_back(at);
    }
    ASSERT_EQ(DecodeInPieces(bytes, cuts), DecodeInPieces(bytes, {})) << Printable(bytes);
  }
}

// A megabyte pasted in reads of 4 KiB: nothing is held back waiting for
// more, and a key after it comes through at once.
TEST(KeyDecoder, APastedMegabyteOfDigitsHoldsNothing) {
  for (const std::string start : {"\x1bO", "\x1b["}) {
    KeyDecoder decoder;
    decoder.Feed(start, 0);
    const std::string digits(4096, '1');
    for (int read = 0; read < 256; ++read) {
      decoder.Feed(digits, 0);
      ASSERT_FALSE(decoder.Next(0));
      ASSERT_EQ(decoder.Deadline(), KeyDecoder::kNever) << Printable(start) << " read " << read;
    }
    decoder.Feed("\x1b[A", 0);
    EXPECT_EQ(decoder.Next(0), Key(0x4800)) << Printable(start);
  }
}

// Once an overlong sequence has been quiet for the timeout, what is typed
// next is a key of its own.
TEST(KeyDecoder, AnOverlongSequenceEndsWithTheTimeout) {
  KeyDecoder decoder(30);
  decoder.Feed("\x1b[" + std::string(40, '1'), 0);
  EXPECT_FALSE(decoder.Next(0));
  decoder.Feed("x", 31 * kMs);
  EXPECT_EQ(decoder.Next(31 * kMs), Key(0x2D78));
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 0);
  EXPECT_FALSE(decoder.Next(1 * kMs));
  decoder.Feed("[1;", 2 * kMs);
  EXPECT_FALSE(decoder.Next(3 * kMs));
  decoder.Feed("5A\xc3", 4 * kMs);
  EXPECT_EQ(decoder.Next(5 * kMs), Key(0x4800, kShiftCtrl));
  EXPECT_FALSE(decoder.Next(6 * kMs));
  decoder.Feed("\xa4", 7 * kMs);
  EXPECT_EQ(decoder.Next(8 * kMs), Key(0x84));
  EXPECT_EQ(decoder.Deadline(), KeyDecoder::kNever);
}

TEST(KeyDecoder, EscAloneAfterTheTimeout) {
  KeyDecoder decoder(30);
  decoder.Feed("\x1b", 100 * kMs);
  EXPECT_EQ(decoder.Deadline(), 130 * kMs);
  EXPECT_FALSE(decoder.Next(129 * kMs));
  EXPECT_EQ(decoder.Next(130 * kMs), Key(0x011B));
  // A key typed after the timeout is itself, not Alt with it.
  decoder.Feed("s", 200 * kMs);
  EXPECT_EQ(decoder.Next(200 * kMs), Key(0x1F73));
}

TEST(KeyDecoder, EscWithinTheTimeoutIsAlt) {
  KeyDecoder decoder(30);
  decoder.Feed("\x1b", 0);
  decoder.Feed("m", 20 * kMs);
  EXPECT_EQ(decoder.Next(20 * kMs), Key(0x3200, kShiftAlt));
}

TEST(KeyDecoder, TimedOutPrefixesBackUp) {
  // Esc [ and Esc O left alone were Alt with that key, typed quickly.
  EXPECT_EQ(Decode("\x1b["), (std::vector{Key(0x011B), Key(0x1A5B)}));
  EXPECT_EQ(Decode("\x1bO"), (std::vector{Key(0x1800, kShiftAlt)}));
}

// The terminal's keys give the same words as the keyboard table that the
// window and the web page read keys through, with every xterm modifier.
TEST(KeyDecoder, AgreesWithThePcKeyboardTable) {
  struct Sequence {
    EditKey Key;
    std::string Head, Tail;  // ESC [ Head ; modifier Tail
  };
  const Sequence edit_keys[] = {
      {EditKey::Home, "1", "H"}, {EditKey::Up, "1", "A"},    {EditKey::PgUp, "5", "~"},
      {EditKey::Left, "1", "D"}, {EditKey::Right, "1", "C"}, {EditKey::End, "1", "F"},
      {EditKey::Down, "1", "B"}, {EditKey::PgDn, "6", "~"},  {EditKey::Ins, "2", "~"},
      {EditKey::Del, "3", "~"},
  };
  const std::pair<std::string, std::string> function_keys[] = {
      {"1", "P"},  {"1", "Q"},  {"1", "R"},  {"1", "S"},  {"15", "~"},
      {"17", "~"}, {"18", "~"}, {"19", "~"}, {"20", "~"}, {"21", "~"}};
  for (int modifiers = 1; modifiers <= 8; ++modifiers) {
    const int m = modifiers - 1;
    const bool shift = m & 1, alt = m & 2, ctrl = m & 4;
    const auto state = static_cast<std::uint8_t>((shift ? kShiftLeft : 0) | (alt ? kShiftAlt : 0) |
                                                 (ctrl ? kShiftCtrl : 0));
    const auto sequence = [&](const std::string& head, const std::string& tail) {
      return "\x1b[" + head + ";" + std::to_string(modifiers) + tail;
    };
    for (const Sequence& key : edit_keys) {
      const std::string bytes = sequence(key.Head, key.Tail);
      EXPECT_EQ(Decode(bytes), std::vector{Key(EditWord(key.Key, ctrl), state)}) << bytes.substr(1);
    }
    for (int f = 0; f < 10; ++f) {
      const std::string bytes = sequence(function_keys[f].first, function_keys[f].second);
      EXPECT_EQ(Decode(bytes), std::vector{Key(FunctionWord(f, shift, ctrl, alt), state)})
          << bytes.substr(1);
    }
  }
  for (char c = 'a'; c <= 'z'; ++c) {
    EXPECT_EQ(Decode(std::string{'\x1b', c}), std::vector{Key(*AltWord(c), kShiftAlt)}) << c;
    if (c != 'c' && c != 'z' && c != 'h' && c != 'i' && c != 'j' && c != 'm') {
      EXPECT_EQ(Decode(std::string{static_cast<char>(c - 'a' + 1)}),
                std::vector{Key(*CtrlWord(c), kShiftCtrl)})
          << c;
    }
  }
}

}  // namespace
}  // namespace kamrel::platform
