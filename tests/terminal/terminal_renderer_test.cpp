/*
 * Checks the bytes TerminalRenderer sends without needing a real terminal. A Page holds the 80 by
 * 25 cells, Render turns its frame into bytes, ModelTerminal::Feed carries them out on a grid of
 * its own, and Difference compares that grid with the page. The renderer sends only what changed
 * since its last call, so its outputs must be fed to one model in order, and both must have the
 * same size. Further tests look at exact bytes, cursor shapes, blinking, monochrome, the choice of
 * palette entries and the reading of the environment.
 */
#include "platform/backends/terminal/terminal_renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "tests/support/vga_palette.h"

namespace kamrel::platform {
namespace {

using kamrel::testing::kAnsiToVga;
using kamrel::testing::kVga;

// Just enough of a terminal to read the renderer's output back: cursor
// moves, colours as VGA numbers, clearing, text. Any control byte that is
// not one of its moves is noted as a leak.
class ModelTerminal {
 public:
  struct Cell {
    std::string Glyph = " ";
    // Colours 0 to 15 are VGA numbers, -1 is the terminal's default and -2 a colour that is none
    // of the sixteen. Flags adds up 1 for bold, 2 for underline and 4 for reverse.
    int Fg = -1, Bg = -1, Flags = 0;
  };

  ModelTerminal(int cols, int rows) : cols_(cols), rows_(rows), cells_(cols * rows) {}

  // Cursor, colours and cells last from one call to the next, but an escape sequence must be
  // complete within one call.
  void Feed(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = Escape(bytes, i);
      } else if (b == '\r') {
        x_ = 0, ++i;
      } else if (b == '\n') {
        // The model never scrolls: a line feed on the last row leaves the cursor there.
        y_ = std::min(y_ + 1, rows_ - 1), ++i;
      } else if (b == '\b') {
        x_ = std::max(x_ - 1, 0), ++i;
      } else if (b < 0x20 || b == 0x7F) {
        ++Leaks, ++i;
      } else {
        // The lead byte gives the length of the UTF-8 sequence, so a full block, E2 96 88, is
        // taken as three bytes and fills one cell.
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        Cell& cell = cells_[y_ * cols_ + x_];
        cell.Glyph = bytes.substr(i, n);
        cell.Fg = fg_, cell.Bg = bg_, cell.Flags = flags_;
        // There is no wrapping: after the last column the cursor stays, and a further glyph would
        // overwrite that cell. The renderer has to move to the next row itself.
        if (x_ < cols_ - 1) ++x_;
        i += n;
      }
    }
  }

  const Cell& At(int col, int row) const { return cells_[row * cols_ + col]; }
  int Leaks = 0;
  bool CursorShown = true;
  int CursorShape = 0;
  int X() const { return x_; }
  int Y() const { return y_; }

 private:
  // Takes the index of the ESC and returns the index after the sequence. An ESC without "[" counts
  // as a leak and is skipped alone. For "\x1b[13;41H" the parameters are 13 and 41, and the cursor
  // goes to row 12, column 40.
  std::size_t Escape(const std::string& s, std::size_t i) {
    if (i + 1 >= s.size() || s[i + 1] != '[') {
      ++Leaks;
      return i + 1;
    }
    std::size_t j = i + 2;
    const bool private_mode = j < s.size() && s[j] == '?';
    if (private_mode) ++j;
    std::vector<int> params;
    std::string number;
    for (; j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';'); ++j) {
      if (s[j] == ';') {
        params.push_back(number.empty() ? 0 : std::stoi(number));
        number.clear();
      } else {
        number += s[j];
      }
    }
    // The last number has no ";" after it and is still waiting here.
    if (!number.empty()) params.push_back(std::stoi(number));
    const bool space = j < s.size() && s[j] == ' ';
    if (space) ++j;
    const char final_byte = s[j];
    const int p0 = params.empty() ? 0 : params[0];
    // A missing or zero count means one step.
    const int n = std::max(p0, 1);
    if (space && final_byte == 'q') {
      CursorShape = p0;
    } else if (private_mode) {
      // Mode 25 is the cursor's visibility. Other private modes, such as 2026 around each frame,
      // pass without effect and are not leaks.
      if (p0 == 25) CursorShown = final_byte == 'h';
    } else if (final_byte == 'H') {
      y_ = params.size() > 0 ? params[0] - 1 : 0;
      x_ = params.size() > 1 ? params[1] - 1 : 0;
    } else if (final_byte == 'A') {
      y_ -= n;
    } else if (final_byte == 'B') {
      y_ += n;
    } else if (final_byte == 'C') {
      x_ += n;
    } else if (final_byte == 'D') {
      x_ -= n;
    } else if (final_byte == 'G') {
      x_ = n - 1;
    } else if (final_byte == 'J') {
      // Clears the whole grid whatever the parameter, filling it with the current background, and
      // leaves the cursor where it is.
      for (Cell& cell : cells_) cell = Cell{" ", -1, bg_, 0};
    } else if (final_byte == 'm') {
      Sgr(params);
    } else {
      ++Leaks;
    }
    return j + 1;
  }

  // Works on its own copy, since an empty list stands for a single 0, the reset. Codes apply from
  // left to right on top of the state left by earlier calls.
  void Sgr(std::vector<int> params) {
    if (params.empty()) params.push_back(0);
    for (std::size_t k = 0; k < params.size(); ++k) {
      const int p = params[k];
      if (p == 0) fg_ = bg_ = -1, flags_ = 0;
      if (p == 1) flags_ |= 1;
      if (p == 4) flags_ |= 2;
      if (p == 7) flags_ |= 4;
      // ANSI and VGA number the colours differently: code 31 is ANSI 1, red, which is VGA 4.
      if (p >= 30 && p <= 37) fg_ = kAnsiToVga[p - 30];
      if (p >= 90 && p <= 97) fg_ = kAnsiToVga[p - 90] + 8;
      if (p >= 40 && p <= 47) bg_ = kAnsiToVga[p - 40];
      if (p >= 100 && p <= 107) bg_ = kAnsiToVga[p - 100] + 8;
      if (p == 38 || p == 48) {
        int& target = p == 38 ? fg_ : bg_;
        if (params[k + 1] == 5) {
          // Stays -2 if no VGA colour matches. No attribute holds that value, so Difference
          // reports it on any cell where the colour counts.
          target = -2;
          for (int v = 0; v < 16; ++v) {
            // Looks up which VGA colour the renderer's own mapping sends to this index. That is
            // unambiguous only while the sixteen indices differ, which
            // Nearest256AvoidsTheUserColours checks.
            if (Nearest256(kVga[v][0], kVga[v][1], kVga[v][2]) == params[k + 2]) target = v;
          }
          k += 2;
        } else {
          target = -2;
          for (int v = 0; v < 16; ++v) {
            if (kVga[v] == std::array{params[k + 2], params[k + 3], params[k + 4]}) target = v;
          }
          // Steps over the operands, or they would be read as codes themselves: the zeros of black
          // in 48;2;0;0;0 would reset everything.
          k += 4;
        }
      }
    }
  }

  int cols_, rows_;
  std::vector<Cell> cells_;
  int x_ = 0, y_ = 0;
  int fg_ = -1, bg_ = -1, flags_ = 0;
};

// Put writes only to Cells, and the tests render Frame right afterwards, so Frame.Cells must go on
// referring to this buffer. Resizing Cells or copying a Page would break that link.
struct Page {
  std::vector<std::uint8_t> Cells = std::vector<std::uint8_t>(80 * 25 * 2, 0);
  ScreenFrame Frame;

  Page() {
    for (std::size_t i = 0; i < Cells.size(); i += 2) Cells[i] = ' ', Cells[i + 1] = 0x07;
    Frame.Cells = Cells;
    Frame.Blink = false;
  }
  void Put(int col, int row, std::uint8_t ch, std::uint8_t attr) {
    // Each cell is two bytes, character then attribute: column 40 of row 12 is at (12 * 80 + 40) *
    // 2 = 2000 and 2001.
    Cells[(row * 80 + col) * 2] = ch;
    Cells[(row * 80 + col) * 2 + 1] = attr;
  }
};

// The first cell where the model terminal differs from the page, or "".
std::string Difference(const ModelTerminal& term, const Page& page, int left, int top) {
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      const std::uint8_t ch = page.Cells[(r * 80 + c) * 2], attr = page.Cells[(r * 80 + c) * 2 + 1];
      // left and top say where the page starts on a larger terminal; the margin around it is not
      // compared.
      const auto& cell = term.At(left + c, top + r);
      // A no-break space may arrive as a plain one, and the foreground of a blank cell is not
      // compared because it cannot be seen.
      const bool blank = kCp437ToUnicode[ch] == U' ' || kCp437ToUnicode[ch] == 0xA0;
      // With blinking on, bit 7 no longer belongs to the background: 0x9E has background 1 then,
      // and 9 otherwise.
      const int bg = page.Frame.Blink ? attr >> 4 & 7 : attr >> 4;
      if ((cell.Glyph != Cp437Glyph(ch) && !(blank && cell.Glyph == " ")) || cell.Bg != bg ||
          (!blank && cell.Fg != (attr & 15))) {
        return "row " + std::to_string(r) + " col " + std::to_string(c) + ": " + cell.Glyph +
               " fg " + std::to_string(cell.Fg) + " bg " + std::to_string(cell.Bg) + ", want " +
               Cp437Glyph(ch) + " attr " + std::to_string(attr);
      }
    }
  }
  return "";
}

// Sizes must be at least 80 by 25, as the margins are worked out from the difference.
struct ModelCase {
  ColourDepth Depth;
  int Cols, Rows;
};
void PrintTo(const ModelCase& c, std::ostream* os) {
  // Indexed by the enum's value, so the order must follow ColourDepth.
  constexpr const char* kDepths[] = {"mono", "16 colours", "256 colours", "24-bit"};
  *os << kDepths[static_cast<int>(c.Depth)] << " at " << c.Cols << "x" << c.Rows;
}

class RendererAgainstModel : public ::testing::TestWithParam<ModelCase> {};

// Random frames, from single cells to whole pages, always leave the
// terminal showing exactly the page, whatever the moves and colours chosen.
TEST_P(RendererAgainstModel, TerminalAlwaysShowsThePage) {
  const ModelCase& param = GetParam();
  TerminalProfile profile;
  profile.Colours = param.Depth;
  TerminalRenderer renderer(profile);
  renderer.Resize(param.Cols, param.Rows);
  ModelTerminal term(param.Cols, param.Rows);
  const int left = (param.Cols - 80) / 2, top = (param.Rows - 25) / 2;
  Page page;
  // The fixed seed makes each run draw the same frames, so a failing frame number can be
  // reproduced.
  std::mt19937 random(7);
  for (int frame = 0; frame < 300; ++frame) {
    // Frames 0, 50, 100 and so on get 2000 changes, the others 0 to 39. Places may repeat, so even
    // 2000 changes do not touch every cell, and with 0 only the cursor can move.
    const int changes = frame % 50 == 0 ? 2000 : static_cast<int>(random() % 40);
    for (int i = 0; i < changes; ++i) {
      const int at = static_cast<int>(random() % 2000);
      // Mostly a few characters and colours, as game screens have.
      const auto ch =
          static_cast<std::uint8_t>(random() % 3 == 0 ? random() : " #\xDB"[random() % 3]);
      const auto attr = static_cast<std::uint8_t>(random() % 2 ? random() : 0x1E);
      page.Put(at % 80, at / 80, ch, attr);
    }
    page.Frame.CursorCol = static_cast<std::uint8_t>(random() % 80);
    page.Frame.CursorRow = static_cast<std::uint8_t>(random() % 25);
    term.Feed(renderer.Render(page.Frame, true));
    const std::string difference = Difference(term, page, left, top);
    // Stops at the first wrong frame, since its error would stay in the model and blur the later
    // ones.
    ASSERT_EQ(difference, "") << "frame " << frame;
    // The cursor must end at the page's position plus the margin, however far drawing has moved
    // it.
    ASSERT_EQ(term.X(), left + page.Frame.CursorCol) << "frame " << frame;
    ASSERT_EQ(term.Y(), top + page.Frame.CursorRow) << "frame " << frame;
  }
  EXPECT_EQ(term.Leaks, 0);
}

// Mono is not among the depths because Difference compares colour numbers, and a monochrome
// renderer sends none. The 100 by 30 case gives margins of 10 and 2.
INSTANTIATE_TEST_SUITE_P(Depths, RendererAgainstModel,
                         ::testing::Values(ModelCase{ColourDepth::Direct, 80, 25},
                                           ModelCase{ColourDepth::Indexed256, 80, 25},
                                           ModelCase{ColourDepth::Ansi16, 80, 25},
                                           ModelCase{ColourDepth::Direct, 100, 30}));

TEST(TerminalRenderer, UnchangedFrameSendsNothing) {
  TerminalRenderer renderer({});
  Page page;
  // The first call must paint, since the renderer has sent nothing yet; only a repeat of the same
  // frame is free.
  EXPECT_FALSE(renderer.Render(page.Frame, true).empty());
  EXPECT_TRUE(renderer.Render(page.Frame, true).empty());
  EXPECT_TRUE(renderer.Render(page.Frame, false).empty()) << "nothing blinks";
}

TEST(TerminalRenderer, OneChangedCellCostsOneCellAndAMove) {
  TerminalRenderer renderer({});
  Page page;
  // Bit 5 hides the cursor, which keeps cursor moves and shapes out of the bytes compared below.
  page.Frame.CursorStart = 0x20;
  renderer.Render(page.Frame, true);
  page.Put(40, 12, 'X', 0x07);
  const std::string bytes = renderer.Render(page.Frame, true);
  // Between the start and end of a synchronized update come the move, the colour and the glyph.
  // Positions count from 1, so row 12, column 40 is 13;41, and the grey of attribute 0x07 is
  // 170;170;170.
  EXPECT_EQ(bytes, "\x1b[?2026h\x1b[13;41H\x1b[38;2;170;170;170mX\x1b[?2026l");
}

TEST(TerminalRenderer, NothingOnThePageReachesTheTerminalAsAControlByte) {
  for (int code = 0; code < 256; ++code) {
    // Rules out the control ranges 0x00 to 0x1F and 0x80 to 0x9F as well as DEL, so even the low
    // CP437 codes must map to printable characters.
    const char32_t glyph = kCp437ToUnicode[code];
    EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F && !(glyph >= 0x80 && glyph < 0xA0)) << code;
  }
  TerminalProfile profile;
  profile.Colours = ColourDepth::Ansi16;
  TerminalRenderer renderer(profile);
  ModelTerminal term(80, 25);
  Page page;
  // The 256 codes fill rows 0 to 2 and the first 16 cells of row 3.
  for (int code = 0; code < 256; ++code)
    page.Put(code % 80, code / 80, static_cast<std::uint8_t>(code), 0x07);
  term.Feed(renderer.Render(page.Frame, true));
  EXPECT_EQ(term.Leaks, 0);
  EXPECT_EQ(Difference(term, page, 0, 0), "");
}

struct CursorCase {
  std::uint8_t Start, End;
  bool Shown;
  int Shape;  // DECSCUSR: 2 block, 4 underline
};
void PrintTo(const CursorCase& c, std::ostream* os) {
  *os << "lines " << int{c.Start} << "-" << int{c.End} << (c.Shown ? "" : " hidden");
}

class CursorShapes : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CursorShapes, ShapeFromScanLines) {
  TerminalRenderer renderer({});
  ModelTerminal term(80, 25);
  Page page;
  page.Frame.CursorStart = GetParam().Start;
  page.Frame.CursorEnd = GetParam().End;
  term.Feed(renderer.Render(page.Frame, true));
  // The model starts with a visible cursor and shape 0, so a hidden cursor or a shape of 2 or 4
  // can only come from bytes that were sent.
  EXPECT_EQ(term.CursorShown, GetParam().Shown);
  if (GetParam().Shown) {
    EXPECT_EQ(term.CursorShape, GetParam().Shape);
  }
}

INSTANTIATE_TEST_SUITE_P(VgaCell, CursorShapes,
                         ::testing::Values(CursorCase{0x20, 0x00, false, 0},  // hidden by bit 5
                                           CursorCase{0, 15, true, 2},        // insert: full block
                                           CursorCase{8, 15, true, 4},    // overwrite: lower half
                                           CursorCase{6, 7, true, 4},     // the mode's default
                                           CursorCase{9, 3, false, 0}));  // start after end

TEST(TerminalRenderer, BlinkingForegroundAlternatesAndBrightBackgroundsWithout) {
  TerminalRenderer renderer({});
  ModelTerminal term(80, 25);
  Page page;
  page.Frame.Blink = true;
  // 0x9E is 1001 1110 in binary: the blink bit, background 1 and foreground 14.
  page.Put(0, 0, 'B', 0x9E);  // yellow on blue, blinking
  term.Feed(renderer.Render(page.Frame, true));
  EXPECT_TRUE(renderer.Blinking());
  EXPECT_EQ(term.At(0, 0).Glyph, "B");
  EXPECT_EQ(term.At(0, 0).Bg, 1);
  // In the off phase the glyph gives way to a blank, but the background stays.
  term.Feed(renderer.Render(page.Frame, false));
  EXPECT_EQ(term.At(0, 0).Glyph, " ");
  EXPECT_EQ(term.At(0, 0).Bg, 1);

  page.Frame.Blink = false;
  // The cell's bytes are unchanged; switching Blink alone must cause the redraw, and the off phase
  // must no longer hide the glyph.
  term.Feed(renderer.Render(page.Frame, false));
  EXPECT_FALSE(renderer.Blinking());
  EXPECT_EQ(term.At(0, 0).Glyph, "B");
  EXPECT_EQ(term.At(0, 0).Bg, 9) << "bit 7 is the bright background";
}

TEST(TerminalRenderer, MonochromeReadsAttributesAsTheMonochromeAdapter) {
  TerminalProfile profile;
  profile.Colours = ColourDepth::Mono;
  TerminalRenderer renderer(profile);
  ModelTerminal term(80, 25);
  Page page;
  const std::uint8_t attrs[] = {0x07, 0x0F, 0x01, 0x70, 0x00};
  // Entry i lands in column i, which is how the checks below find each attribute.
  for (int i = 0; i < 5; ++i) page.Put(i, 0, 'M', attrs[i]);
  term.Feed(renderer.Render(page.Frame, true));
  EXPECT_EQ(term.At(0, 0).Flags, 0);
  EXPECT_EQ(term.At(1, 0).Flags, 1) << "bright: bold";
  EXPECT_EQ(term.At(2, 0).Flags, 2) << "underline";
  EXPECT_EQ(term.At(3, 0).Flags, 4) << "reverse";
  EXPECT_EQ(term.At(4, 0).Glyph, " ") << "black on black hides";
  EXPECT_EQ(term.At(0, 0).Fg, -1) << "no colour at all";
}

TEST(TerminalRenderer, NoticeThenFullRepaint) {
  TerminalRenderer renderer({});
  renderer.Resize(60, 20);
  const std::string_view lines[] = {"zu klein"};
  EXPECT_NE(renderer.RenderNotice(lines).find("zu klein"), std::string::npos);
  renderer.Resize(80, 25);
  // A fresh model has background -1 in every cell while the page's blanks want 0. The comparison
  // can therefore pass only if the whole page is sent again after the notice, not just the Z.
  ModelTerminal term(80, 25);
  Page page;
  page.Put(79, 24, 'Z', 0x4E);
  term.Feed(renderer.Render(page.Frame, true));
  EXPECT_EQ(Difference(term, page, 0, 0), "");
}

// Entries 0 to 15 can be redefined by the user, so results start at 16, the colour cube's black.
// For 0xAA, which is 170, the nearest cube level is 175, giving 16 + 36 * 3 = 124 for red. Grey
// finds a closer match in the grey ramp: 248 is 168.
TEST(TerminalRenderer, Nearest256AvoidsTheUserColours) {
  EXPECT_EQ(Nearest256(0x00, 0x00, 0x00), 16);
  EXPECT_EQ(Nearest256(0xFF, 0xFF, 0xFF), 231);
  EXPECT_EQ(Nearest256(0xAA, 0x00, 0x00), 124);
  EXPECT_EQ(Nearest256(0xAA, 0xAA, 0xAA), 248);
  std::vector<int> seen;
  for (const auto& c : kVga) seen.push_back(Nearest256(c[0], c[1], c[2]));
  // std::unique drops only neighbouring duplicates, hence the sort; getting the end back means
  // there were none.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "every VGA colour its own";
}

TEST(TerminalProfile, FromTheEnvironment) {
  EXPECT_EQ(ProfileFromEnvironment("xterm-256color", "truecolor", false).Colours,
            ColourDepth::Direct);
  EXPECT_EQ(ProfileFromEnvironment("xterm-direct", "", false).Colours, ColourDepth::Direct);
  EXPECT_EQ(ProfileFromEnvironment("tmux-256color", "", false).Colours, ColourDepth::Indexed256);
  EXPECT_EQ(ProfileFromEnvironment("xterm", "", false).Colours, ColourDepth::Ansi16);
  // The last argument wins even over a terminal that announces 24-bit colour.
  EXPECT_EQ(ProfileFromEnvironment("xterm-256color", "truecolor", true).Colours, ColourDepth::Mono);
  const TerminalProfile console = ProfileFromEnvironment("linux", "", false);
  EXPECT_TRUE(console.LinuxConsole);
  EXPECT_FALSE(console.Mouse);
}

}  // namespace
}  // namespace kamrel::platform
