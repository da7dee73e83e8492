#include "platform/devices/font/vga_font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

Glyph Rows(std::uint8_t fill) {
  Glyph glyph{};
  glyph.fill(fill);
  return glyph;
}

// A PSF 1 font of 256 glyphs, glyph g filled with g; each glyph's table
// entry lists `characters` (0 for none) and then a sequence.
Bytes Psf1(const std::vector<std::pair<int, char32_t>>& characters, std::uint8_t height = 16) {
  Bytes b = {0x36, 0x04, 0x02, height};
  for (int g = 0; g < 256; ++g) b.insert(b.end(), height, static_cast<std::uint8_t>(g));
  for (int g = 0; g < 256; ++g) {
    for (const auto& [glyph, cp] : characters) {
      if (glyph == g)
        b.insert(b.end(), {static_cast<std::uint8_t>(cp), static_cast<std::uint8_t>(cp >> 8)});
    }
    // A combined sequence, which no single character may take.
    b.insert(b.end(), {0xFE, 0xFF, 0x41, 0x00, 0x01, 0x03, 0xFF, 0xFF});
  }
  return b;
}

// A PSF 2 font of `count` glyphs filled with their number and a UTF-8 table.
Bytes Psf2(const std::vector<std::pair<int, std::string>>& characters, std::uint32_t count = 4,
           std::uint32_t width = 8) {
  auto le = [](Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  Bytes b = {0x72, 0xB5, 0x4A, 0x86};
  le(b, 0);
  le(b, 32);
  le(b, 1);
  le(b, count);
  le(b, 16);
  le(b, 16);
  le(b, width);
  for (std::uint32_t g = 0; g < count; ++g) b.insert(b.end(), 16, static_cast<std::uint8_t>(g));
  for (std::uint32_t g = 0; g < count; ++g) {
    for (const auto& [glyph, text] : characters) {
      if (static_cast<std::uint32_t>(glyph) == g) b.insert(b.end(), text.begin(), text.end());
    }
    b.push_back(0xFF);
  }
  return b;
}

Bytes Gunzip(const Bytes& packed) {
  z_stream stream{};
  inflateInit2(&stream, 15 + 16);
  Bytes out(64 << 10);
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  inflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

Bytes Gzip(const Bytes& plain) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  Bytes out(plain.size() + 1024);
  stream.next_in = const_cast<Bytef*>(plain.data());
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

TEST(ConsoleFontTest, ReadsTheUnicodeTableOfEitherVersionPackedOrNot) {
  const Bytes psf1 = Psf1({{0x41, U'A'}, {0x84, U'ä'}, {0x85, U'ä'}, {0xC4, U'─'}});
  const Bytes psf2 = Psf2({{1, "A"},
                           {2, "ä─"},
                           {3,
                            "\xFE"
                            "A\xCC\x88"}});
  struct Case {
    const char* Name;
    Bytes Font;
    std::vector<std::pair<char32_t, Glyph>> Expected;
  };
  const Case cases[] = {
      {"psf1", psf1, {{U'A', Rows(0x41)}, {U'ä', Rows(0x84)}, {U'─', Rows(0xC4)}}},
      {"psf1 gzipped", Gzip(psf1), {{U'A', Rows(0x41)}, {U'─', Rows(0xC4)}}},
      {"psf2", psf2, {{U'A', Rows(1)}, {U'ä', Rows(2)}, {U'─', Rows(2)}}},
      {"psf2 gzipped", Gzip(psf2), {{U'A', Rows(1)}, {U'─', Rows(2)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GlyphMap glyphs;
    std::string error;
    ASSERT_TRUE(ReadConsoleFont(c.Font, "font", glyphs, error)) << error;
    for (const auto& [cp, glyph] : c.Expected) {
      ASSERT_TRUE(glyphs.contains(cp)) << static_cast<int>(cp);
      EXPECT_EQ(glyphs.at(cp), glyph) << static_cast<int>(cp);
    }
  }
  // The first glyph listed for a character is the one taken; sequences give none.
  GlyphMap glyphs;
  GlyphOwners owners;
  std::string error;
  ASSERT_TRUE(ReadConsoleFont(psf1, "font", glyphs, error, &owners));
  EXPECT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(owners, (GlyphOwners{{U'A', U'A'}, {U'ä', U'ä'}, {U'─', U'─'}}));
  // A glyph belongs to the character its entry lists first.
  GlyphMap glyphs2;
  GlyphOwners owners2;
  ASSERT_TRUE(ReadConsoleFont(psf2, "font", glyphs2, error, &owners2));
  EXPECT_EQ(owners2.at(U'─'), U'ä');
}

TEST(ConsoleFontTest, RefusesWhatIsNoVgaConsoleFontWithTheFileNamed) {
  Bytes psf1 = Psf1({{0x41, U'A'}});
  Bytes cut_table(psf1.begin(), psf1.end() - 3);
  Bytes cut_glyphs(psf1.begin(), psf1.begin() + 1000);
  Bytes gzip_cut = Gzip(psf1);
  gzip_cut.resize(gzip_cut.size() / 2);
  Bytes psf2_big = Psf2({{0, "A"}});
  psf2_big[16] = 0xFF;  // more glyphs than the file holds
  Bytes psf2_bad_utf8 = Psf2({{0, "\xC3"}});
  struct Case {
    const char* Name;
    Bytes Font;
    const char* Says;
  };
  const Case cases[] = {
      {"not a font", {'h', 'e', 'l', 'l', 'o'}, "keine Konsolenschrift von 8 × 16 Punkten"},
      {"empty", {}, "keine Konsolenschrift"},
      {"14 lines high", Psf1({{0x41, U'A'}}, 14), "keine Konsolenschrift von 8 × 16 Punkten"},
      {"16 dots wide", Psf2({{0, "A"}}, 4, 16), "keine Konsolenschrift"},
      {"table cut short", cut_table, "beschädigt"},
      {"glyphs cut short", cut_glyphs, "beschädigt"},
      {"gzip cut short", gzip_cut, "beschädigt"},
      {"psf2 count beyond the file", psf2_big, "beschädigt"},
      {"psf2 broken utf-8", psf2_bad_utf8, "beschädigt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    GlyphMap glyphs;
    std::string error;
    EXPECT_FALSE(ReadConsoleFont(c.Font, "/x/font.psf", glyphs, error));
    EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    EXPECT_NE(error.find("/x/font.psf"), std::string::npos) << error;
  }
}

TEST(UnifontHexTest, TakesOnlyTheWantedGlyphsThatFitACell) {
  const std::string text =
      "0041:0000000018242442427E424242420000\n"
      "263A:000000003C4281A581A599423C000000\r\n"
      "\n"
      "2665:00000000000000000000000000000000000000000000000000000000000000FF\n"
      "2302:000000000000182442424242427E0000\n";
  GlyphMap glyphs;
  std::string error;
  ASSERT_TRUE(ReadUnifontHex(text, "u.hex", {U'☺', U'♥', U'⌂'}, glyphs, error)) << error;
  EXPECT_EQ(glyphs.size(), 2u);  // not A (not wanted), not ♥ (16 dots wide)
  EXPECT_EQ(glyphs.at(U'☺'),
            (Glyph{0, 0, 0, 0, 0x3C, 0x42, 0x81, 0xA5, 0x81, 0xA5, 0x99, 0x42, 0x3C, 0, 0, 0}));
  EXPECT_EQ(glyphs.at(U'⌂')[13], 0x7E);
}

TEST(UnifontHexTest, NamesTheLineThatIsBroken) {
  const std::pair<const char*, const char*> cases[] = {
      {"0041:00\n", "Zeile 1"},
      {"0041:0000000018242442427E424242420000\nnonsense\n", "Zeile 2"},
      {"00G1:0000000018242442427E424242420000\n", "Zeile 1"},
      {"263A:000000003C4281A581A599423C0000ZZ\n", "Zeile 1"},
  };
  for (const auto& [text, says] : cases) {
    SCOPED_TRACE(text);
    GlyphMap glyphs;
    std::string error;
    EXPECT_FALSE(ReadUnifontHex(text, "u.hex", {U'☺'}, glyphs, error));
    EXPECT_NE(error.find(says), std::string::npos) << error;
    EXPECT_NE(error.find("u.hex"), std::string::npos) << error;
  }
}

// Random bytes, and fonts with random damage: an answer every time, and
// nothing read outside the bytes (the sanitizers watch).
TEST(FontReadersTest, SurviveRandomInput) {
  std::mt19937 random(15);
  const Bytes good[] = {Psf1({{0x41, U'A'}}), Psf2({{1, "A"}}), Gzip(Psf1({{0x41, U'A'}}))};
  for (int round = 0; round < 3000; ++round) {
    Bytes bytes;
    if (round % 2 == 0) {
      bytes.resize(random() % 600);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    } else {
      bytes = good[round % 3];
      for (int i = 0; i < 4; ++i)
        bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
      bytes.resize(random() % (bytes.size() + 1));
    }
    GlyphMap glyphs;
    std::string error;
    if (!ReadConsoleFont(bytes, "f", glyphs, error)) {
      EXPECT_FALSE(error.empty());
    }
    const std::string text(bytes.begin(), bytes.end());
    error.clear();
    if (!ReadUnifontHex(text, "u", {U'A'}, glyphs, error)) {
      EXPECT_FALSE(error.empty());
    }
  }
}

// The font of the system itself, as the game reads it at start: the VGA's
// own 256 glyphs in code order, every one of them taken from its own place.
TEST(VgaFontTest, TheSystemFontGivesEveryCodeTheVgaGlyphInItsPlace) {
  std::string error;
  const FontFiles files;
  const std::optional<VgaFont> font = LoadVgaFont(files, error);
  if (!font && error.find("nicht lesbar") != std::string::npos) {
    KAMREL_MISSING_PART() << "the fonts are not installed: " << error;
  }
  ASSERT_TRUE(font) << error;
  std::ifstream in(files.ConsoleFont, std::ios::binary);
  const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Bytes psf = Gunzip(Bytes(packed.begin(), packed.end()));
  ASSERT_GE(psf.size(), 4u + 256 * 16);
  for (int code = 0; code < 256; ++code) {
    Glyph own{};
    std::copy_n(psf.begin() + 4 + code * 16, 16, own.begin());
    EXPECT_EQ(font->Glyphs[code], own) << "code " << code;
  }
  // The double lines, the triangles and the face as the VGA drew them.
  EXPECT_EQ(font->Glyphs[0xBA], Rows(0x36));
  EXPECT_EQ(font->Glyphs[0xCD], (Glyph{0, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(font->Glyphs[0x1E],
            (Glyph{0, 0, 0, 0, 0x10, 0x38, 0x38, 0x7C, 0x7C, 0xFE, 0xFE, 0, 0, 0, 0, 0}));
  EXPECT_EQ(font->Glyphs[0x01],
            (Glyph{0, 0, 0x7E, 0x81, 0xA5, 0x81, 0x81, 0xBD, 0x99, 0x81, 0x81, 0x7E, 0, 0, 0, 0}));
}

class FontFilesTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.File(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Write(const std::string& name, const std::string& text) {
    return Write(name, Bytes(text.begin(), text.end()));
  }
  // A console font with every code of page 437 but those in `lacking`.
  Bytes ConsoleFontLacking(const std::vector<int>& lacking) {
    std::vector<std::pair<int, char32_t>> table;
    for (int code = 0; code < 256; ++code) {
      if (std::find(lacking.begin(), lacking.end(), code) == lacking.end()) {
        table.push_back({code, kCp437ToUnicode[code]});
      }
    }
    return Gzip(Psf1(table));
  }

  platform::testing::ScratchDirectory dir_;
};

TEST_F(FontFilesTest, UnifontFillsInWhatTheConsoleFontLacks) {
  FontFiles files;
  files.ConsoleFont = Write("vga.psf.gz", ConsoleFontLacking({0x01, 0x7F}));
  files.Unifont = Write("u.hex",
                        "263A:000000003C4281A581A599423C000000\n"
                        "2302:000000000000182442424242427E0000\n");
  std::string error;
  const std::optional<VgaFont> font = LoadVgaFont(files, error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->Glyphs[0x01][4], 0x3C);
  EXPECT_EQ(font->Glyphs[0x7F][13], 0x7E);
  EXPECT_EQ(font->Glyphs['A'], Rows('A'));
}

// A console font that draws ║ with the glyph of │ and ▲ with that of ↑
// lacks them: Unifont has its own. A glyph named first for a character
// outside the code page (β, then ß) still serves the code page's.
TEST_F(FontFilesTest, ACodeDrawnWithTheGlyphOfAnotherCodeCountsAsLacking) {
  std::vector<std::pair<int, char32_t>> table;
  for (int code = 0; code < 256; ++code) {
    if (code != 0xBA && code != 0x1E && code != 0xE1)
      table.push_back({code, kCp437ToUnicode[code]});
  }
  table.push_back({0xB3, U'║'});
  table.push_back({0x18, U'▲'});
  table.push_back({0xE1, U'β'});
  table.push_back({0xE1, U'ß'});
  FontFiles files;
  files.ConsoleFont = Write("vga.psf.gz", Gzip(Psf1(table)));
  files.Unifont = Write("u.hex",
                        "2551:36363636363636363636363636363636\n"
                        "25B2:00000000101038387C7CFEFE00000000\n");
  std::string error;
  const std::optional<VgaFont> font = LoadVgaFont(files, error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->Glyphs[0xBA], Rows(0x36));
  EXPECT_EQ(font->Glyphs[0x1E][10], 0xFE);
  EXPECT_EQ(font->Glyphs[0xB3], Rows(0xB3));
  EXPECT_EQ(font->Glyphs[0x18], Rows(0x18));
  EXPECT_EQ(font->Glyphs[0xE1], Rows(0xE1));
}

TEST_F(FontFilesTest, ACodeInNeitherFontIsAnErrorNamingBothFontsAndTheCodes) {
  FontFiles files;
  files.ConsoleFont = Write("vga.psf.gz", ConsoleFontLacking({0x01, 0x03, 0xDB}));
  files.Unifont = Write("u.hex", "263A:000000003C4281A581A599423C000000\n");
  std::string error;
  EXPECT_FALSE(LoadVgaFont(files, error));
  EXPECT_EQ(error, "kamrel: weder " + files.ConsoleFont + " noch " + files.Unifont +
                       " hat ein Zeichen für die Codes 03h, DBh der Codepage 437");
}

// A font that is not there names the package that brings it; one that is
// there and cannot be read does not, as that package is installed.
TEST_F(FontFilesTest, AFontThatCannotBeReadIsNamedWithItsPackageWhenItIsNotThere) {
  FontFiles files;
  files.ConsoleFont = dir_.File("missing.psf.gz");
  files.Unifont = Write("u.hex", "");
  std::string error;
  EXPECT_FALSE(LoadVgaFont(files, error));
  EXPECT_EQ(error, "kamrel: die Schrift " + files.ConsoleFont +
                       " ist nicht lesbar (No such file or directory); sie kommt aus dem Paket "
                       "console-data");

  files.ConsoleFont = Write("vga.psf.gz", ConsoleFontLacking({0x01}));
  files.Unifont = dir_.File("missing.hex");
  EXPECT_FALSE(LoadVgaFont(files, error));
  EXPECT_EQ(error, "kamrel: die Schrift " + files.Unifont +
                       " ist nicht lesbar (No such file or directory); sie kommt aus dem Paket "
                       "unifont");

  files.Unifont = dir_.File("");
  EXPECT_FALSE(LoadVgaFont(files, error));
  EXPECT_EQ(error, "kamrel: die Schrift " + files.Unifont + " ist nicht lesbar (Is a directory)");
}

}  // namespace
}  // namespace kamrel::platform
