// What a tmux pane shows, read from capture-pane -e, against a page.
#pragma once

#include <string>
#include <vector>

#include "platform/backends/terminal/terminal_renderer.h"
#include "tests/tmux/test_pages.h"

namespace kamrel::platform::testing {

// One cell as tmux reports it; colours as "rgb rrggbb", "idx n", "ansi n" or "default".
struct Shown {
  std::string Glyph;
  std::string Fg = "default", Bg = "default";
  bool Bold = false, Underline = false, Reverse = false;
};

// Reads capture-pane -e output: text with the SGR sequences that tmux puts
// in front of every change.
std::vector<std::vector<Shown>> ParseCapture(const std::string& text);

// How the terminal reports VGA colour `vga` at `depth`.
std::string Expected(ColourDepth depth, int vga);

// The first cell where the pane differs from the page (blink off) drawn at
// `left`, `top`; "" when none does.
std::string Difference(const std::string& capture, const test_pages::Page& page, ColourDepth depth,
                       int left = 0, int top = 0);

}  // namespace kamrel::platform::testing
