// WriteMarkup on any text from any place in any window: nothing lands
// outside the window, let alone outside the page. The first eight bytes
// choose the window, the position and where the cursor was left; the rest
// is the text, cut to the 255 characters a markup text holds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "tests/support/guarded_page.h"
#include "tests/support/test_machine.h"

namespace {

struct Harness {
  kamrel::testing::TestMachine m;
  kamrel::screen::ScreenModule& screen = m.Screen();
  kamrel::toolkit::ToolkitModule& toolkit = m.Toolkit();
  kamrel::testing::GuardedPage page{screen.info};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 8;
  if (size < kHeader) return 0;
  static Harness h;
  const int cols = h.screen.info.ScreenCols;
  const int rows = h.screen.info.ScreenRows;
  const int x1 = 1 + data[0] % cols, y1 = 1 + data[1] % rows;
  const int x2 = x1 + data[2] % (cols - x1 + 1), y2 = y1 + data[3] % (rows - y1 + 1);
  h.screen.text.SetWindow(static_cast<std::uint8_t>(x1), static_cast<std::uint8_t>(y1),
                          static_cast<std::uint8_t>(x2), static_cast<std::uint8_t>(y2));
  h.m.machine.SetCursorPos(data[6], data[7]);
  const std::string_view text(reinterpret_cast<const char*>(data + kHeader),
                              std::min<std::size_t>(size - kHeader, 255));

  const std::vector<std::uint8_t> before = h.page.Page();
  h.toolkit.markup.WriteMarkup(data[4], data[5], text);
  if (!h.page.GuardsIntact()) std::abort();
  // Row by row, what lies left and right of the window, and the rows above
  // and below it, are as they were.
  const std::vector<std::uint8_t> after = h.page.Page();
  const auto same = [&](int row, int from_col, int to_col) {  // 1-based, inclusive
    if (to_col < from_col) return true;
    const std::size_t at = static_cast<std::size_t>(((row - 1) * cols + from_col - 1) * 2);
    return std::memcmp(&after[at], &before[at],
                       static_cast<std::size_t>(to_col - from_col + 1) * 2) == 0;
  };
  for (int row = 1; row <= rows; ++row) {
    const bool kept =
        row < y1 || row > y2 ? same(row, 1, cols) : same(row, 1, x1 - 1) && same(row, x2 + 1, cols);
    if (!kept) std::abort();
  }
  return 0;
}
