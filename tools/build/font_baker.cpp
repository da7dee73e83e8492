// Writes the glyphs the window reads at start, from the same font files,
// as a C++ source file: the web page's font (platform/backends/web/baked_font.h).
#include <cstdio>
#include <string>

#include "platform/devices/font/vga_font.h"
#include "platform/host/file_bytes.h"

int main(int argc, char** argv) {
  using namespace kamrel::platform;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kamrel_font_baker OUTPUT.cpp\n");
    return 2;
  }
  const FontFiles files;
  std::string error;
  const std::optional<VgaFont> font = LoadVgaFont(files, error);
  if (!font) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The three braces opened at the end of this text are closed by the text added after the loop,
  // so the two must change together. The initialiser names no members, so the glyph rows fill the
  // font by position.
  std::string text = "// Made by kamrel_font_baker from " + files.ConsoleFont + " and " +
                     files.Unifont + ".\n#include \"platform/backends/web/baked_font.h\"\n\n" +
                     "namespace kamrel::platform {\n\nconst VgaFont& BakedVgaFont() {\n" +
                     "  static const VgaFont font = {{{\n";
  for (const Glyph& glyph : font->Glyphs) {
    text += "      {";
    // The comma goes before each row but the first, so rows 0, 24, 60 come out as "{0, 24, 60},".
    for (std::size_t row = 0; row < glyph.size(); ++row) {
      text += (row == 0 ? "" : ", ") + std::to_string(glyph[row]);
    }
    text += "},\n";
  }
  text += "  }}};\n  return font;\n}\n\n}  // namespace kamrel::platform\n";
  // Nothing is written until the whole text is built, so a font that fails to load leaves an
  // earlier output untouched.
  if (!WriteFileBytes(argv[1], text)) {
    std::fprintf(stderr, "kamrel_font_baker: %s not written\n", argv[1]);
    return 1;
  }
  return 0;
}
