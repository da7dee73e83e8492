#include "platform/page_text.h"

#include <algorithm>
#include <vector>

#include "base/cp437.h"

namespace kamrel::platform {

std::string PageText(const ScreenFrame& page) {
  std::vector<std::string> rows;
  for (int r = 0; r < page.Rows; ++r) {
    std::string row;
    int end = page.Cols;
    auto at = [&](int c) { return page.Cells[(static_cast<std::size_t>(r) * page.Cols + c) * 2]; };
    while (end > 0 && (at(end - 1) == 0x00 || at(end - 1) == 0x20 || at(end - 1) == 0xFF)) --end;
    for (int c = 0; c < end; ++c) AppendUtf8(row, kCp437ToUnicode[at(c)]);
    rows.push_back(std::move(row));
  }
  const auto first = std::find_if(rows.begin(), rows.end(), [](auto& s) { return !s.empty(); });
  const auto last = std::find_if(rows.rbegin(), rows.rend(), [](auto& s) { return !s.empty(); });
  std::string text;
  for (auto it = first; it != rows.end() && it != last.base(); ++it) {
    text += *it;
    text += '\n';
  }
  return text;
}

}  // namespace kamrel::platform
