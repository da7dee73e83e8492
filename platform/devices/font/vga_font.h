// platform/devices/font/: the VGA's glyphs, read from the system's font files.
//
// The character set of the VGA text screen, 8 × 16 dots a character, read
// at start from two fonts of the system: the VGA's own glyphs as a console
// font (PSF, with its Unicode table) for every character it has, and GNU
// Unifont for the rest. Each code of page 437 is looked up by the Unicode
// character the program's table gives it; a code the console font draws
// with the glyph of another code of the page (║ with │'s, say) counts as
// one it lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/devices/raster/vga_glyphs.h"

namespace kamrel::platform {

using GlyphMap = std::unordered_map<char32_t, Glyph>;
// For each character, the character its glyph's table entry lists first:
// the one the glyph was drawn for.
using GlyphOwners = std::unordered_map<char32_t, char32_t>;

struct FontFiles {
  std::string ConsoleFont = "/usr/share/consolefonts/default8x16.psf.gz";
  std::string Unifont = "/usr/share/unifont/unifont.hex";
  // The Debian packages that bring them, named where a file is not there.
  std::string ConsoleFontPackage = "console-data";
  std::string UnifontPackage = "unifont";
};

// A PSF console font of 8 × 16 dots, version 1 or 2, gzipped or not: every
// Unicode character of its table with its glyph, and with `owners` given,
// whose glyph it is. False with `error` (German) when the bytes are no
// such font; `name` is the file for the message.
bool ReadConsoleFont(std::span<const std::uint8_t> bytes, std::string_view name, GlyphMap& glyphs,
                     std::string& error, GlyphOwners* owners = nullptr);

// Unifont's text form, one "CODE:DOTS" line a character: the glyphs of the
// `wanted` characters that are 8 dots wide. Reading stops once all of them
// are found.
bool ReadUnifontHex(std::string_view text, std::string_view name, const std::set<char32_t>& wanted,
                    GlyphMap& glyphs, std::string& error);

// The 256 glyphs of page 437 in code order from the two files (Unifont is
// read only when the console font lacks a code), or nothing with `error`
// naming the file that cannot be read or the codes that neither font has.
std::optional<VgaFont> LoadVgaFont(const FontFiles& files, std::string& error);

}  // namespace kamrel::platform
