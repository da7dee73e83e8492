// The page as terminal output: keeps what the terminal shows and turns a
// new page into the fewest bytes that change it there, cursor included.
// Knows nothing of file descriptors, so it is tested on its bytes alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/platform.h"

namespace kamrel::platform {

enum class ColourDepth : std::uint8_t { Mono, Ansi16, Indexed256, Direct };

// What the terminal understands, as far as the output cares.
struct TerminalProfile {
  ColourDepth Colours = ColourDepth::Direct;
  bool LinuxConsole = false;  // its own cursor-shape sequence, no DECSCUSR
  bool Mouse = true;          // report the mouse
};

// Reads the profile from TERM and COLORTERM; `monochrome` for NO_COLOR or --mono.
TerminalProfile ProfileFromEnvironment(std::string_view term, std::string_view colorterm,
                                       bool monochrome);

// The nearest xterm 256-colour index outside 0..15 (which users redefine).
std::uint8_t Nearest256(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Raw mode's screen settings, and what undoes them.
std::string ScreenModesOn(const TerminalProfile& profile);
std::string ScreenModesOff(const TerminalProfile& profile);

class TerminalRenderer {
 public:
  // Blink phases alternate at this period, about the PC's rate.
  static constexpr std::int64_t kBlinkHalfPeriodNs = 266'000'000;

  explicit TerminalRenderer(TerminalProfile profile);

  // The terminal's size in cells; the page is centred in it. Repaints all.
  void Resize(int cols, int rows);
  // Forgets what the terminal shows, so the next frame is drawn in full.
  void Invalidate();

  // The bytes that bring the terminal from what it shows to `frame`, with
  // blinking characters shown or not; empty when nothing differs.
  const std::string& Render(const ScreenFrame& frame, bool blink_shown);
  // A centred notice in place of the page (the terminal is too small):
  // the paragraphs broken into lines that fit, as many as fit.
  const std::string& RenderNotice(std::span<const std::string_view> paragraphs);

  // Whether the page rendered last has characters that blink.
  bool Blinking() const { return blinking_cells_ > 0; }
  int PageLeft() const { return left_; }
  int PageTop() const { return top_; }

 private:
  struct Style {
    std::uint8_t Fg = 0;
    std::uint8_t Bg = 0;
    std::uint8_t Flags = 0;  // mono: bold, underline, reverse
    bool operator==(const Style&) const = default;
  };
  struct Cell {
    char32_t Glyph = 0;  // 0: not known
    Style Look;
    bool operator==(const Cell&) const = default;
  };

  Cell Want(std::uint8_t ch, std::uint8_t attr, bool blink_mode, bool blink_shown) const;
  bool Shows(const Cell& cell) const;  // drawn as is in the current SGR state
  void MoveTo(int col, int row, const Cell* row_cells, int page_col);
  void Apply(const Cell& cell);
  void AppendColour(bool foreground, std::uint8_t vga);
  void BeginFrame();
  void UpdateCursor(const ScreenFrame& frame);

  TerminalProfile profile_;
  std::string colours_[2][16];  // SGR parameters of each VGA colour: foreground, background
  int term_cols_ = 80, term_rows_ = 25;
  int left_ = 0, top_ = 0;
  int cols_ = 0, rows_ = 0;
  std::vector<Cell> shown_;
  bool clear_first_ = true;

  // What the terminal is known to be in; -1 or false where not known.
  int cur_col_ = -1, cur_row_ = -1;
  Style sgr_;
  bool sgr_known_ = false;
  int cursor_visible_ = -1;  // -1 unknown, 0 hidden, 1 shown
  int cursor_block_ = -1;

  // The frame rendered last, so that an unchanged page costs one comparison.
  std::vector<std::uint8_t> last_cells_;
  ScreenFrame last_frame_;
  bool last_blink_shown_ = false;
  int blinking_cells_ = 0;

  bool in_frame_ = false;
  std::string out_;
};

}  // namespace kamrel::platform
