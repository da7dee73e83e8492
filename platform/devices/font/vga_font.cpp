/*
 * Builds the 256 glyphs of code page 437 from a console font, filling its gaps from a Unifont text
 * file. LoadVgaFont drives it: ReadConsoleFont unpacks a gzip file if need be and hands the bytes
 * to the PSF 1 or PSF 2 reader, which put glyphs into a map by Unicode character through Table.
 * Glyphs that belong to another character of the page are then dropped, and ReadUnifontHex looks
 * up what is lacking. Every failure comes back as false or nullopt with a German message in
 * `error`.
 */
#include "platform/devices/font/vga_font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "base/cp437.h"
#include "platform/host/file_bytes.h"
#include "platform/host/shared_library.h"

namespace kamrel::platform {

namespace {

// A glyph is 8 dots wide and 16 high: one byte a row, 16 rows.
constexpr std::size_t kGlyphBytes = 16;
// Console fonts are a few kilobytes; anything that unpacks to more is not one.
constexpr std::size_t kMostUnpacked = 4 << 20;

std::string Damaged(std::string_view name) {
  return "kamrel: die Schrift " + std::string(name) + " ist beschädigt";
}

std::string DamagedAt(std::string_view name, std::size_t line_number) {
  return "kamrel: die Schrift " + std::string(name) + " ist in Zeile " +
         std::to_string(line_number) + " beschädigt";
}

std::string NotVga(std::string_view name) {
  return "kamrel: " + std::string(name) + " ist keine Konsolenschrift von 8 × 16 Punkten";
}

// A file that is not there names the package to install; one that is
// there but unreadable does not, as the package is installed.
bool ReadWholeFile(const std::string& path, const std::string& package,
                   std::vector<std::uint8_t>& bytes, std::string& error) {
  if (ReadFileBytes(path, bytes)) return true;
  // ENOTDIR counts as absent too: a part of the path that should be a directory is something else,
  // so the file cannot be there.
  const bool absent = errno == ENOENT || errno == ENOTDIR;
  error = "kamrel: die Schrift " + path + " ist nicht lesbar (" + std::strerror(errno) + ")";
  if (absent && !package.empty()) error += "; sie kommt aus dem Paket " + package;
  return false;
}

// zlib, loaded for the font that comes packed rather than linked: the
// terminal program starts without it.
struct Zlib {
  // inflateInit2 is only a macro in zlib.h; the function the library exports is inflateInit2_,
  // which also takes the header's version and the size of z_stream.
  decltype(&::inflateInit2_) InflateInit2 = nullptr;
  decltype(&::inflate) Inflate = nullptr;
  decltype(&::inflateEnd) InflateEnd = nullptr;
};

constexpr const char* kZlibFile = "libz.so.1";
constexpr const char* kZlibPackage = "zlib1g";

// False when the library or one of the three functions is not there. The loader's own error text
// is dropped, as ReadConsoleFont words the message for the user.
bool LoadZlib(Zlib& zlib) {
  std::string error;
  const std::unique_ptr<SharedLibrary> library = SharedLibrary::Open(kZlibFile, error);
  return library && library->Find(zlib.InflateInit2, "inflateInit2_") &&
         library->Find(zlib.Inflate, "inflate") && library->Find(zlib.InflateEnd, "inflateEnd");
}

bool Gunzip(const Zlib& zlib, std::span<const std::uint8_t> packed,
            std::vector<std::uint8_t>& out) {
  z_stream stream{};
  // 15 is the largest window, and the 16 added to it makes zlib expect a gzip header and trailer
  // instead of its own format.
  if (zlib.InflateInit2(&stream, 15 + 16, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) !=
      Z_OK) {
    return false;
  }
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  std::uint8_t buffer[16384];
  int result = Z_OK;
  // Each round unpacks at most 16384 bytes into `buffer` and appends them. Only Z_OK goes round
  // again, so setting `result` to an error below is enough to end the loop, and inflateEnd still
  // runs.
  while (result == Z_OK) {
    stream.next_out = buffer;
    stream.avail_out = sizeof(buffer);
    result = zlib.Inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    out.insert(out.end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
    // Overrides even Z_STREAM_END, so a file that ends just past the limit is refused too.
    // Checking each round keeps `out` within one buffer of the limit, however far the input would
    // expand.
    if (out.size() > kMostUnpacked) result = Z_MEM_ERROR;
    // Input used up without the end of the stream: the file is cut short.
    if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) result = Z_DATA_ERROR;
  }
  zlib.InflateEnd(&stream);
  return result == Z_STREAM_END;
}

// Little-endian whatever the host's byte order: 20 00 00 00 gives 32. Each byte is widened before
// the shift, so the top one cannot run into an int's sign. The caller must have checked that four
// bytes are there.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// Does not check the range: the readers make sure that the whole glyph area lies within the file
// before they call this.
Glyph GlyphAt(std::span<const std::uint8_t> b, std::size_t at) {
  Glyph glyph{};
  std::memcpy(glyph.data(), b.data() + at, kGlyphBytes);
  return glyph;
}

// What a reader fills in: the glyphs and, when asked for, their owners.
struct Table {
  // The caller's own map, filled as the file is read: a reader that fails halfway leaves the
  // glyphs it has already added.
  GlyphMap& Glyphs;
  GlyphOwners* Owners;

  // The first of several glyphs for one character wins, as in the console.
  void Add(char32_t cp, const Glyph& glyph, char32_t owner) {
    // The owner is noted only when the glyph was taken, so both maps always speak of the same
    // glyph.
    if (Glyphs.try_emplace(cp, glyph).second && Owners != nullptr) Owners->emplace(cp, owner);
  }
};

// A font without a table: its first 256 glyphs stand in code order, taken as page 437.
void AddInCodeOrder(std::span<const std::uint8_t> b, std::size_t first, Table& table) {
  for (int code = 0; code < 256; ++code) {
    const char32_t cp = kCp437ToUnicode[code];
    // Each character owns its glyph here, so LoadVgaFont does not drop any of them as drawn for
    // another.
    table.Add(cp, GlyphAt(b, first + code * kGlyphBytes), cp);
  }
}

// No character has this value: a glyph entry that has named none yet.
constexpr char32_t kNoOwner = 0xFFFFFFFF;

// PSF 1: 256 or 512 glyphs; the table lists for each glyph 16-bit
// characters ending in FFFFh, FFFEh starting sequences of combined ones.
bool ReadPsf1(std::span<const std::uint8_t> b, std::string_view name, Table& table,
              std::string& error) {
  constexpr std::uint8_t k512 = 0x01, kHasTable = 0x02, kSequences = 0x04;
  const std::uint8_t mode = b[2];
  if (b[3] != kGlyphBytes) {
    error = NotVga(name);
    return false;
  }
  const std::size_t count = (mode & k512) ? 512 : 256;
  // The glyphs follow a header of 4 bytes: with 256 of them the table starts at 4 + 256 × 16 =
  // 4100, with 512 at 8196.
  const std::size_t table_at = 4 + count * kGlyphBytes;
  if (b.size() < table_at) {
    error = Damaged(name);
    return false;
  }
  // Either flag announces a table; only without both is the code order taken.
  if (!(mode & (kHasTable | kSequences))) {
    AddInCodeOrder(b, 4, table);
    return true;
  }
  std::size_t at = table_at;
  for (std::size_t glyph = 0; glyph < count; ++glyph) {
    bool in_sequence = false;
    char32_t owner = kNoOwner;
    for (;;) {
      // Each glyph's list must be closed by FFFFh, even an empty one, so running out of bytes here
      // means a damaged file.
      if (at + 2 > b.size()) {
        error = Damaged(name);
        return false;
      }
      const auto cp = static_cast<char32_t>(b[at] | b[at + 1] << 8);
      at += 2;
      if (cp == 0xFFFF) break;
      if (cp == 0xFFFE) in_sequence = true;
      // Once a sequence has started, the rest of this glyph's list is skipped up to FFFFh: a
      // combination of characters has no single code to be stored under.
      if (in_sequence) continue;
      // The first character listed is the one the glyph is taken to be drawn for; the later ones
      // merely share it.
      if (owner == kNoOwner) owner = cp;
      table.Add(cp, GlyphAt(b, 4 + glyph * kGlyphBytes), owner);
    }
  }
  return true;
}

// One UTF-8 character at `at`; false when the bytes are not one.
bool DecodeUtf8(std::span<const std::uint8_t> b, std::size_t& at, char32_t& cp) {
  const std::uint8_t lead = b[at];
  // C0h, C1h and anything from F5h up cannot start a character in valid UTF-8, nor can a
  // continuation byte (80h to BFh); all of them give length 0.
  const int length = lead < 0x80                    ? 1
                     : lead >= 0xC2 && lead <= 0xDF ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
  if (length == 0 || at + length > b.size()) return false;
  // The shift leaves the payload bits of the lead byte: 0Fh for three bytes. E2 96 88 starts with
  // 2, becomes 96h with the second byte and 2588h with the third.
  cp = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((b[at + i] & 0xC0) != 0x80) return false;
    cp = cp << 6 | (b[at + i] & 0x3F);
  }
  // Moved only on success; on failure `at` still points to the lead byte.
  at += length;
  return true;
}

// PSF 2: a header of its own size, any number of glyphs; the table lists
// for each glyph UTF-8 characters ending in FFh, FEh starting sequences.
bool ReadPsf2(std::span<const std::uint8_t> b, std::string_view name, Table& table,
              std::string& error) {
  constexpr std::uint32_t kHasTable = 0x01;
  if (b.size() < 32) {
    error = Damaged(name);
    return false;
  }
  const std::uint32_t header = Le32(b, 8), flags = Le32(b, 12), count = Le32(b, 16),
                      glyph_bytes = Le32(b, 20), height = Le32(b, 24), width = Le32(b, 28);
  if (width != 8 || height != 16 || glyph_bytes != kGlyphBytes) {
    error = NotVga(name);
    return false;
  }
  // The order matters: the header is known to fit before it is subtracted, so the difference
  // cannot wrap, and dividing the room instead of multiplying `count` keeps a huge count from
  // overflowing.
  if (header < 32 || header > b.size() || count > (b.size() - header) / kGlyphBytes) {
    error = Damaged(name);
    return false;
  }
  const std::size_t first = header;
  if (!(flags & kHasTable)) {
    // AddInCodeOrder reads 256 glyphs without looking at `count`, so a shorter font has to be
    // refused here.
    if (count < 256) {
      error = Damaged(name);
      return false;
    }
    AddInCodeOrder(b, first, table);
    return true;
  }
  std::size_t at = first + std::size_t{count} * kGlyphBytes;
  for (std::uint32_t glyph = 0; glyph < count; ++glyph) {
    bool in_sequence = false;
    char32_t owner = kNoOwner;
    for (;;) {
      if (at >= b.size()) {
        error = Damaged(name);
        return false;
      }
      // FFh and FEh never occur in UTF-8, so both marks can be tested before decoding without
      // mistaking part of a character for them.
      if (b[at] == 0xFF) {
        ++at;
        break;
      }
      if (b[at] == 0xFE) {
        ++at;
        in_sequence = true;
        continue;
      }
      char32_t cp = 0;
      if (!DecodeUtf8(b, at, cp)) {
        error = Damaged(name);
        return false;
      }
      if (in_sequence) continue;
      if (owner == kNoOwner) owner = cp;
      table.Add(cp, GlyphAt(b, first + glyph * kGlyphBytes), owner);
    }
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two hex digits and an h for each code, which must lie in 0 to 255: 5 and 176 give "05h, B0h".
std::string CodeList(const std::vector<int>& codes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string list;
  for (const int code : codes) {
    if (!list.empty()) list += ", ";
    list += kDigits[code >> 4];
    list += kDigits[code & 15];
    list += 'h';
  }
  return list;
}

}  // namespace

bool ReadConsoleFont(std::span<const std::uint8_t> bytes, std::string_view name, GlyphMap& glyphs,
                     std::string& error, GlyphOwners* owners) {
  Table table{glyphs, owners};
  std::vector<std::uint8_t> unpacked;
  // 1Fh 8Bh is the gzip signature; the file's name plays no part in the choice.
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    Zlib zlib;
    if (!LoadZlib(zlib)) {
      error = "kamrel: die Schrift " + std::string(name) + " ist gepackt, und " + kZlibFile +
              " zum Entpacken fehlt (Paket " + kZlibPackage + ")";
      return false;
    }
    if (!Gunzip(zlib, bytes, unpacked)) {
      error = Damaged(name);
      return false;
    }
    // `bytes` now views `unpacked`, which is therefore declared outside this block: it has to live
    // until the PSF reader is done.
    bytes = unpacked;
  }
  // Asking for four bytes, though the signature has two, covers the mode and glyph size that
  // ReadPsf1 reads without a check of its own.
  if (bytes.size() >= 4 && bytes[0] == 0x36 && bytes[1] == 0x04) {
    return ReadPsf1(bytes, name, table, error);
  }
  if (bytes.size() >= 4 && bytes[0] == 0x72 && bytes[1] == 0xB5 && bytes[2] == 0x4A &&
      bytes[3] == 0x86) {
    return ReadPsf2(bytes, name, table, error);
  }
  error = NotVga(name);
  return false;
}

bool ReadUnifontHex(std::string_view text, std::string_view name, const std::set<char32_t>& wanted,
                    GlyphMap& glyphs, std::string& error) {
  std::size_t line_number = 0, found = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its newline; then the whole rest is taken, and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    char32_t cp = 0;
    // A line without a colon fails here as well, since npos is far above 6. At most six digits
    // also keep `cp` from overflowing.
    bool valid = colon >= 4 && colon <= 6;
    for (std::size_t i = 0; valid && i < colon; ++i) {
      const int digit = HexDigit(line[i]);
      valid = digit >= 0;
      // A bad digit spoils `cp`, but `valid` is false by then, so the loop stops and the value is
      // not used.
      cp = cp << 4 | static_cast<char32_t>(digit);
    }
    const std::string_view dots = valid ? line.substr(colon + 1) : std::string_view{};
    valid = valid && (dots.size() == 32 || dots.size() == 64);
    if (!valid) {
      error = DamagedAt(name, line_number);
      return false;
    }
    // A glyph 16 dots wide has no place in a cell of the text screen.
    if (dots.size() != 32 || !wanted.contains(cp)) continue;
    Glyph glyph{};
    for (std::size_t row = 0; row < kGlyphBytes; ++row) {
      // Two digits make one row: "3C" gives 3 << 4 | 12 = 60, the four middle dots. Digits are
      // checked only for glyphs that are wanted, so errors in others go unnoticed.
      const int high = HexDigit(dots[row * 2]), low = HexDigit(dots[row * 2 + 1]);
      if (high < 0 || low < 0) {
        error = DamagedAt(name, line_number);
        return false;
      }
      glyph[row] = static_cast<std::uint8_t>(high << 4 | low);
    }
    glyphs.try_emplace(cp, glyph);
    if (++found == wanted.size()) break;  // the rest of the file is not needed
  }
  // Wanted characters that the file does not have are no error here; LoadVgaFont finds them
  // missing when it puts the font together.
  return true;
}

std::optional<VgaFont> LoadVgaFont(const FontFiles& files, std::string& error) {
  std::vector<std::uint8_t> bytes;
  GlyphMap console;
  GlyphOwners owners;
  if (!ReadWholeFile(files.ConsoleFont, files.ConsoleFontPackage, bytes, error) ||
      !ReadConsoleFont(bytes, files.ConsoleFont, console, error, &owners)) {
    return std::nullopt;
  }
  // A glyph drawn for another character of the page is not this one's.
  const std::set<char32_t> page(kCp437ToUnicode.begin(), kCp437ToUnicode.end());
  // Suppose one glyph lists U+00B7 first and then U+2219, and both are on the page: it stays for
  // U+00B7 and is erased for U+2219, which then counts as lacking. If the first character is not
  // on the page, the glyph is kept.
  for (const char32_t cp : page) {
    const auto owner = owners.find(cp);
    if (owner != owners.end() && owner->second != cp && page.contains(owner->second)) {
      console.erase(cp);
    }
  }
  std::set<char32_t> lacking;
  for (const char32_t cp : page) {
    if (!console.contains(cp)) lacking.insert(cp);
  }
  GlyphMap unifont;
  // Unifont is opened only when the console font leaves gaps, so a complete console font works
  // without that file being installed.
  if (!lacking.empty()) {
    bytes.clear();
    if (!ReadWholeFile(files.Unifont, files.UnifontPackage, bytes, error)) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!ReadUnifontHex(text, files.Unifont, lacking, unifont, error)) return std::nullopt;
  }
  VgaFont font;
  std::vector<int> missing;
  for (int code = 0; code < 256; ++code) {
    const char32_t cp = kCp437ToUnicode[code];
    // The console font goes first, so Unifont's glyphs appear only where it had none or its glyph
    // was dropped above.
    if (const auto it = console.find(cp); it != console.end()) {
      font.Glyphs[code] = it->second;
    } else if (const auto extra = unifont.find(cp); extra != unifont.end()) {
      font.Glyphs[code] = extra->second;
    } else {
      missing.push_back(code);
    }
  }
  // All 256 codes are tried before giving up, so that the message can name every one that is
  // missing; a font with gaps is not returned.
  if (!missing.empty()) {
    error = "kamrel: weder " + files.ConsoleFont + " noch " + files.Unifont +
            " hat ein Zeichen für die Codes " + CodeList(missing) + " der Codepage 437";
    return std::nullopt;
  }
  return font;
}

}  // namespace kamrel::platform
