/*
 * Compares each page with a model of the terminal (cells, cursor position, colours, cursor shape)
 * and writes only the differences. Render finds the changed cells, and for each one BeginFrame,
 * MoveTo and Apply bring the terminal into place before the glyph goes out; UpdateCursor comes
 * last. All of them append to out_ and update the model in the same step, so every byte returned
 * must reach the terminal in order, or Invalidate must be called. The returned string is reused by
 * the next Render or RenderNotice.
 */
#include "platform/backends/terminal/terminal_renderer.h"

#include <algorithm>
#include <array>
#include <climits>

#include "base/cp437.h"
#include "platform/devices/vga_palette.h"

namespace kamrel::platform {

namespace {

// VGA colour order (blue first) against ANSI order (red first).
constexpr std::uint8_t kVgaToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t kBold = 1, kUnderline = 2, kReverse = 4;

// Terminals that know mode 2026 hold back drawing between these two, so a frame is not seen half
// done.
constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";

bool Blank(char32_t glyph) { return glyph == U' ' || glyph == 0xA0; }

// n must not be negative. Digits come out lowest first and are then copied backwards; the loop
// body runs once even for 0, which gives "0".
void AppendNumber(std::string& out, int n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += digits[--len];
}

int Digits(int n) { return n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// CSI n X, with n left out where it is 1.
void AppendCsi(std::string& out, int n, char final_byte) {
  out += "\x1b[";
  if (n != 1) AppendNumber(out, n);
  out += final_byte;
}

// The length AppendCsi would write, for comparing moves: 3 bytes for n = 1, 4 for n = 5, 5 for n =
// 65.
int CsiCost(int n) { return 3 + (n != 1 ? Digits(n) : 0); }

}  // namespace

// Tries the 216 colours of the cube from index 16, then the 24 greys from 232, by squared
// distance; on a tie the cube wins, as only a smaller distance replaces the best. For 170, 170,
// 170 the cube's nearest level is 175, at distance 75, but grey 168 is at 12, so the result is 232
// + 16 = 248.
std::uint8_t Nearest256(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto distance = [&](int cr, int cg, int cb) {
    return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b);
  };
  int best = 16, best_distance = INT_MAX;
  for (int i = 0; i < 216; ++i) {
    const int d = distance(kLevels[i / 36], kLevels[i / 6 % 6], kLevels[i % 6]);
    if (d < best_distance) best = 16 + i, best_distance = d;
  }
  for (int i = 0; i < 24; ++i) {
    const int level = 8 + 10 * i;
    const int d = distance(level, level, level);
    if (d < best_distance) best = 232 + i, best_distance = d;
  }
  return static_cast<std::uint8_t>(best);
}

// The first match decides: monochrome beats everything, and COLORTERM can raise a TERM such as
// xterm-256color to direct colour. Anything unrecognised gets the 16 ANSI colours.
TerminalProfile ProfileFromEnvironment(std::string_view term, std::string_view colorterm,
                                       bool monochrome) {
  TerminalProfile profile;
  profile.LinuxConsole = term == "linux";
  profile.Mouse = !(term.empty() || term == "dumb" || profile.LinuxConsole);
  if (monochrome) {
    profile.Colours = ColourDepth::Mono;
  } else if (colorterm == "truecolor" || colorterm == "24bit" || term.ends_with("-direct")) {
    profile.Colours = ColourDepth::Direct;
  } else if (term.find("256col") != std::string_view::npos) {
    profile.Colours = ColourDepth::Indexed256;
  } else {
    profile.Colours = ColourDepth::Ansi16;
  }
  return profile;
}

// Automatic wrap is turned off so that a character in the last column cannot push the cursor to
// the next line or scroll the page.
std::string ScreenModesOn(const TerminalProfile& profile) {
  std::string out = "\x1b[?1049h\x1b[?7l\x1b[?25l";
  if (profile.Mouse) out += "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
  out += "\x1b[0m\x1b[H\x1b[2J";
  return out;
}

// The end of a synchronized update goes first, in case output stopped inside a frame and the
// terminal is still holding back its drawing. The alternate screen is left last, after colours,
// mouse and cursor shape are reset.
std::string ScreenModesOff(const TerminalProfile& profile) {
  std::string out(kSyncEnd);
  out += "\x1b[0m";
  if (profile.Mouse) out += "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
  out += profile.LinuxConsole ? "\x1b[?0c" : "\x1b[0 q";
  out += "\x1b[?7h\x1b[?25h\x1b[?1049l";
  return out;
}

void TerminalRenderer::Resize(int cols, int rows) {
  term_cols_ = std::max(cols, 1);
  term_rows_ = std::max(rows, 1);
  Invalidate();
}

// Emptying last_cells_ makes the next Render look at every cell, and clear_first_ makes its
// BeginFrame erase the screen. The unknown cursor position forces an absolute move, since a
// relative one would start from a wrong place.
void TerminalRenderer::Invalidate() {
  std::fill(shown_.begin(), shown_.end(), Cell{});
  last_cells_.clear();
  clear_first_ = true;
  cur_col_ = cur_row_ = -1;
  sgr_known_ = false;
  cursor_visible_ = cursor_block_ = -1;
}

// Works out the glyph and look a character and attribute should have. Bit 7 of the attribute is
// blinking in blink mode and a bright background otherwise: 0x9F gives background 1 with blinking,
// or background 9 without. In monochrome, 0x70 is reversed, 0x01 underlined, 0x09 underlined and
// bold, and 0x00 shows nothing.
TerminalRenderer::Cell TerminalRenderer::Want(std::uint8_t ch, std::uint8_t attr, bool blink_mode,
                                              bool blink_shown) const {
  Cell cell;
  cell.Glyph = kCp437ToUnicode[ch];
  const bool blinks = blink_mode && (attr & 0x80);
  if (blinks && !blink_shown) cell.Glyph = U' ';
  if (profile_.Colours == ColourDepth::Mono) {
    // The monochrome adapter's reading of an attribute.
    const int fg = attr & 7, bg = attr >> 4 & 7;
    if (bg == 7 && fg == 0) {
      cell.Look.Flags = kReverse;
    } else if (fg == 0 && bg == 0) {
      cell.Glyph = U' ';
    } else if (fg == 1) {
      cell.Look.Flags = kUnderline;
    }
    if ((attr & 0x08) && !Blank(cell.Glyph)) cell.Look.Flags |= kBold;
    // The underline would otherwise stay visible under a character in its hidden phase.
    if (blinks && !blink_shown) cell.Look.Flags &= static_cast<std::uint8_t>(~kUnderline);
    return cell;
  }
  cell.Look.Fg = attr & 0x0F;
  cell.Look.Bg = static_cast<std::uint8_t>(attr >> 4 & (blink_mode ? 0x07 : 0x0F));
  if (Blank(cell.Glyph)) cell.Look.Fg = 0;  // not seen, so it need not be set
  return cell;
}

// In colour a blank shows only its background, so a differing foreground does not count. In
// monochrome the full style must match, because underline and reverse are visible on blanks too.
bool TerminalRenderer::Shows(const Cell& cell) const {
  if (!sgr_known_) return false;
  if (profile_.Colours != ColourDepth::Mono && Blank(cell.Glyph)) return sgr_.Bg == cell.Look.Bg;
  return sgr_ == cell.Look;
}

TerminalRenderer::TerminalRenderer(TerminalProfile profile) : profile_(profile) {
  // Written for every change of colour: made once.
  for (int vga = 0; vga < 16; ++vga) {
    // In the 16-colour case VGA 1 (blue) becomes 34 as foreground, and VGA 12 (bright red) becomes
    // 101 as background. In monochrome the strings stay empty and Apply does not use them.
    for (const bool foreground : {true, false}) {
      std::string& out = colours_[foreground ? 0 : 1][vga];
      const Rgb c = kVgaPalette[vga];
      switch (profile_.Colours) {
        case ColourDepth::Direct:
          out = foreground ? "38;2;" : "48;2;";
          AppendNumber(out, c.R);
          out += ';';
          AppendNumber(out, c.G);
          out += ';';
          AppendNumber(out, c.B);
          break;
        case ColourDepth::Indexed256:
          out = foreground ? "38;5;" : "48;5;";
          AppendNumber(out, Nearest256(c.R, c.G, c.B));
          break;
        case ColourDepth::Ansi16:
          AppendNumber(
              out, (foreground ? (vga < 8 ? 30 : 90) : (vga < 8 ? 40 : 100)) + kVgaToAnsi[vga & 7]);
          break;
        case ColourDepth::Mono: break;
      }
    }
  }
}

void TerminalRenderer::AppendColour(bool foreground, std::uint8_t vga) {
  out_ += colours_[foreground ? 0 : 1][vga & 0x0F];
}

// Writes the colour change the cell needs, if any. In monochrome each change starts with a reset,
// so flags that are no longer wanted need no codes of their own.
void TerminalRenderer::Apply(const Cell& cell) {
  if (Shows(cell)) return;
  const Style want = cell.Look;
  out_ += "\x1b[";
  if (profile_.Colours == ColourDepth::Mono) {
    out_ += '0';
    if (want.Flags & kBold) out_ += ";1";
    if (want.Flags & kUnderline) out_ += ";4";
    if (want.Flags & kReverse) out_ += ";7";
    sgr_ = want;
  } else {
    // A blank leaves the foreground as it is, and sgr_.Fg keeps the value the terminal really has.
    // Since Shows was false, at least one of the two is set here; with neither, the sequence would
    // be an empty one, which resets all attributes.
    const bool fg = !sgr_known_ || (!Blank(cell.Glyph) && sgr_.Fg != want.Fg);
    const bool bg = !sgr_known_ || sgr_.Bg != want.Bg;
    if (fg) {
      AppendColour(true, want.Fg);
      sgr_.Fg = want.Fg;
    }
    if (bg) {
      if (fg) out_ += ';';
      AppendColour(false, want.Bg);
      sgr_.Bg = want.Bg;
    }
  }
  out_ += 'm';
  sgr_known_ = true;
}

// Picks the shortest of rewriting the cells between, an absolute move and a relative one.
// row_cells is the model's row, or null to rule out rewriting, and page_col is the page column
// that col stands for.
void TerminalRenderer::MoveTo(int col, int row, const Cell* row_cells, int page_col) {
  if (cur_row_ == row && cur_col_ == col) return;
  // Writing the unchanged cells between is often shorter than a move.
  if (cur_row_ == row && cur_col_ >= left_ && cur_col_ < col && row_cells != nullptr) {
    std::string gap;
    bool fits = true;
    // Starts at the page column the cursor is on. Cells left of the target already match the
    // terminal, so writing them again changes nothing, provided each is known and looks the same
    // in the current colours.
    for (int c = page_col - (col - cur_col_); c < page_col && fits; ++c) {
      const Cell& cell = row_cells[c];
      fits = cell.Glyph != 0 && Shows(cell) && gap.size() < 8;
      AppendUtf8(gap, cell.Glyph);
    }
    // Three plain characters cost 3 bytes against 4 for a move by 3, so they are written instead.
    if (fits && static_cast<int>(gap.size()) <= CsiCost(col - cur_col_)) {
      out_ += gap;
      cur_col_ = col;
      return;
    }
  }
  std::string best = "\x1b[";
  if (row != 0 || col != 0) {
    AppendNumber(best, row + 1);
    best += ';';
    AppendNumber(best, col + 1);
  }
  best += 'H';
  if (cur_row_ >= 0 && cur_col_ >= 0) {
    std::string relative;
    // Line feeds are counted as keeping the column, so the output must reach the terminal without
    // newline translation.
    const int dr = row - cur_row_;
    // Line feeds do not scroll here: the target row is below the cursor's.
    if (dr > 0 && dr <= 3) relative.append(static_cast<std::size_t>(dr), '\n');
    if (dr > 3) AppendCsi(relative, dr, 'B');
    if (dr < 0) AppendCsi(relative, -dr, 'A');
    const int dc = col - cur_col_;
    if (col == 0 && dc != 0) {
      relative += '\r';
    } else if (dc < 0 && dc >= -3) {
      relative.append(static_cast<std::size_t>(-dc), '\b');
    } else if (dc != 0) {
      const int step = dc > 0 ? dc : -dc;
      // Going back to the margin first can be shorter: from column 70 to column 1 it takes 4
      // bytes, against 5 for a move left by 69.
      if (1 + CsiCost(col) < CsiCost(step)) {
        relative += '\r';
        AppendCsi(relative, col, 'C');
      } else {
        AppendCsi(relative, step, dc > 0 ? 'C' : 'D');
      }
    }
    if (relative.size() < best.size()) best = std::move(relative);
  }
  out_ += best;
  cur_col_ = col;
  cur_row_ = row;
}

// Called before each changed cell but acts only on the first of a frame, so an unchanged page
// opens no frame. The cursor is hidden while cells are drawn; UpdateCursor shows it again.
void TerminalRenderer::BeginFrame() {
  if (in_frame_) return;
  in_frame_ = true;
  out_ += kSyncBegin;
  if (cursor_visible_ != 0) {
    out_ += "\x1b[?25l";
    cursor_visible_ = 0;
  }
  if (clear_first_) {
    out_ += "\x1b[0m\x1b[H\x1b[2J";
    clear_first_ = false;
    sgr_ = Style{};
    sgr_known_ = profile_.Colours == ColourDepth::Mono;  // default colours are no VGA colour
    cur_col_ = cur_row_ = 0;
  }
}

// The cursor counts as hidden when it is switched off, its start line is below its end line or
// below the cell, or its position is off the page.
void TerminalRenderer::UpdateCursor(const ScreenFrame& frame) {
  const int start = frame.CursorStart & 0x1F, end = frame.CursorEnd & 0x1F;
  const bool visible = !(frame.CursorStart & kCursorOff) && start <= end &&
                       start <= frame.CellBottom && frame.CursorCol < cols_ &&
                       frame.CursorRow < rows_;
  if (!visible) {
    if (cursor_visible_ != 0) {
      out_ += "\x1b[?25l";
      cursor_visible_ = 0;
    }
    return;
  }
  // More than half the cell high is the insert block, less the underline.
  const int block = (end - start + 1) * 2 > frame.CellBottom + 1 ? 1 : 0;
  if (block != cursor_block_) {
    if (profile_.LinuxConsole) {
      out_ += block ? "\x1b[?6c" : "\x1b[?2c";
    } else {
      out_ += block ? "\x1b[2 q" : "\x1b[4 q";
    }
    cursor_block_ = block;
  }
  MoveTo(left_ + frame.CursorCol, top_ + frame.CursorRow, nullptr, 0);
  if (cursor_visible_ != 1) {
    out_ += "\x1b[?25h";
    cursor_visible_ = 1;
  }
}

const std::string& TerminalRenderer::Render(const ScreenFrame& frame, bool blink_shown) {
  out_.clear();
  if (frame.Cols != cols_ || frame.Rows != rows_) {
    cols_ = frame.Cols;
    rows_ = frame.Rows;
    shown_.assign(static_cast<std::size_t>(cols_) * rows_, Cell{});
    Invalidate();
  }
  const bool same_page = !last_cells_.empty() && std::equal(frame.Cells.begin(), frame.Cells.end(),
                                                            last_cells_.begin(), last_cells_.end());
  // The blink phase matters only if some character blinks, so a steady page writes nothing when
  // the phase turns over.
  if (same_page && frame.Blink == last_frame_.Blink &&
      (blinking_cells_ == 0 || blink_shown == last_blink_shown_) &&
      frame.CursorCol == last_frame_.CursorCol && frame.CursorRow == last_frame_.CursorRow &&
      frame.CursorStart == last_frame_.CursorStart && frame.CursorEnd == last_frame_.CursorEnd &&
      frame.CellBottom == last_frame_.CellBottom) {
    return out_;
  }
  // Only the cells whose bytes changed can look different, unless what
  // blinking shows changed too, or the terminal's content is not known.
  const bool every_cell = last_cells_.size() != frame.Cells.size() ||
                          frame.Blink != last_frame_.Blink ||
                          (blinking_cells_ > 0 && blink_shown != last_blink_shown_);
  if (every_cell) {
    last_cells_.assign(frame.Cells.begin(), frame.Cells.end());
    blinking_cells_ = 0;
  }
  // This replaces the old frame only after every_cell has been worked out from it.
  last_frame_ = frame;
  last_blink_shown_ = blink_shown;
  left_ = std::max(0, (term_cols_ - cols_) / 2);
  top_ = std::max(0, (term_rows_ - rows_) / 2);

  // A blinking blank looks the same in both phases, so it is not counted and does not keep
  // Blinking() true.
  const auto blinks = [&](std::uint8_t ch, std::uint8_t attr) {
    return frame.Blink && (attr & 0x80) && !Blank(kCp437ToUnicode[ch]);
  };
  const std::size_t row_bytes = static_cast<std::size_t>(cols_) * 2;
  for (int r = 0; r < rows_; ++r) {
    const std::size_t row_at = static_cast<std::size_t>(r) * row_bytes;
    if (!every_cell &&
        std::equal(frame.Cells.begin() + static_cast<std::ptrdiff_t>(row_at),
                   frame.Cells.begin() + static_cast<std::ptrdiff_t>(row_at + row_bytes),
                   last_cells_.begin() + static_cast<std::ptrdiff_t>(row_at))) {
      continue;
    }
    Cell* row_cells = &shown_[static_cast<std::size_t>(r) * cols_];
    for (int c = 0; c < cols_; ++c) {
      const std::size_t at = row_at + static_cast<std::size_t>(c) * 2;
      const std::uint8_t ch = frame.Cells[at], attr = frame.Cells[at + 1];
      if (every_cell) {
        blinking_cells_ += blinks(ch, attr);
      } else {
        if (last_cells_[at] == ch && last_cells_[at + 1] == attr) continue;
        // Adds the new cell's share and takes off the old one's: a blinking letter replaced by a
        // steady one gives -1. Both are judged by the same Blink setting, as a change of it goes
        // through every_cell.
        blinking_cells_ += blinks(ch, attr) - blinks(last_cells_[at], last_cells_[at + 1]);
        last_cells_[at] = ch;
        last_cells_[at + 1] = attr;
      }
      const Cell want = Want(ch, attr, frame.Blink, blink_shown);
      // Changed bytes can still look the same, such as a space whose foreground alone differs in
      // colour.
      if (row_cells[c] == want) continue;
      BeginFrame();
      // The move comes before Apply, because it may rewrite cells that are right only in the
      // colours still set.
      MoveTo(left_ + c, top_ + r, row_cells, c);
      Apply(want);
      AppendUtf8(out_, want.Glyph);
      row_cells[c] = want;
      // At the right margin the cursor stays put or not, depending on the terminal.
      cur_col_ = left_ + c + 1 < term_cols_ ? left_ + c + 1 : -1;
    }
  }
  UpdateCursor(frame);
  // When only the cursor changed, no frame was opened and there is none to close.
  if (in_frame_) {
    out_ += kSyncEnd;
    in_frame_ = false;
  }
  return out_;
}

namespace {

// Counts the bytes that start a character, skipping UTF-8 continuation bytes, and takes each
// character as one column.
int Width(std::string_view utf8) {
  return static_cast<int>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The first `width` characters of `utf8` (0 < width), as bytes.
std::size_t Prefix(std::string_view utf8, int width) {
  // Stops at the first byte of the character after the last one wanted, so no character is split:
  // two characters of "aéb" are 3 bytes.
  std::size_t at = 0;
  for (int n = 0; at < utf8.size(); ++at) {
    if ((utf8[at] & 0xC0) != 0x80 && n++ == width) break;
  }
  return at;
}

// The paragraphs broken at spaces into lines of at most `width`
// characters; a word longer than that is cut into pieces that fit.
std::vector<std::string> WrapWords(std::span<const std::string_view> paragraphs, int width) {
  // Runs of spaces collapse to one, and an empty paragraph gives no line. At width 10, "terminal
  // too small" becomes "terminal" and "too small", since after 8 characters and a space only 1 is
  // left.
  std::vector<std::string> lines;
  for (std::string_view text : paragraphs) {
    std::string line;
    while (!text.empty()) {
      const std::size_t space = text.find(' ');
      std::string_view word = text.substr(0, space);
      text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
      while (!word.empty()) {
        const int room = line.empty() ? width : width - Width(line) - 1;
        if (Width(word) <= room) {
          if (!line.empty()) line += ' ';
          line += word;
          break;
        }
        if (!line.empty()) {
          lines.push_back(std::move(line));
          line.clear();
          continue;
        }
        // The line is empty here and the word is wider than a whole line. A width of at least 1,
        // which Resize ensures, makes each cut take something off, so the loop ends.
        const std::size_t cut = Prefix(word, width);
        lines.emplace_back(word.substr(0, cut));
        word.remove_prefix(cut);
      }
    }
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

const std::string& TerminalRenderer::RenderNotice(std::span<const std::string_view> paragraphs) {
  out_.clear();
  out_ += kSyncBegin;
  out_ += "\x1b[0m\x1b[H\x1b[2J\x1b[?25l";
  std::vector<std::string> lines = WrapWords(paragraphs, term_cols_);
  // What does not fit below is left out, rather than drawn over what does.
  if (static_cast<int>(lines.size()) > term_rows_)
    lines.resize(static_cast<std::size_t>(term_rows_));
  // Three lines on 24 rows give 10, so the first is drawn on terminal row 11, counted from 1.
  const int first = (term_rows_ - static_cast<int>(lines.size())) / 2;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out_ += "\x1b[";
    AppendNumber(out_, first + static_cast<int>(i) + 1);
    out_ += ';';
    AppendNumber(out_, (term_cols_ - Width(lines[i])) / 2 + 1);
    out_ += 'H';
    out_ += lines[i];
  }
  out_ += kSyncEnd;
  Invalidate();  // the screen is the notice's now
  return out_;
}

}  // namespace kamrel::platform
