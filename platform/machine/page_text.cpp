/*
 * Turns the character bytes of a page into UTF-8 lines, leaving the attributes out: Rows trims and
 * converts each row, and Lines joins a range of them.
 */
#include "platform/machine/page_text.h"

#include <algorithm>
#include <vector>

#include "base/cp437.h"

namespace kamrel::platform {

namespace {

std::vector<std::string> Rows(const ScreenFrame& page, int count) {
  std::vector<std::string> rows;
  for (int r = 0; r < count; ++r) {
    std::string row;
    int end = page.Cols;
    auto at = [&](int c) { return page.Cells[(static_cast<std::size_t>(r) * page.Cols + c) * 2]; };
    while (end > 0 && (at(end - 1) == 0x00 || at(end - 1) == 0x20 || at(end - 1) == 0xFF)) --end;
    for (int c = 0; c < end; ++c) AppendUtf8(row, kCp437ToUnicode[at(c)]);
    rows.push_back(std::move(row));
  }
  return rows;
}

template <typename It>
std::string Lines(It first, It last) {
  std::string text;
  for (auto it = first; it != last; ++it) {
    text += *it;
    text += '\n';
  }
  return text;
}

}  // namespace

std::string PageText(const ScreenFrame& page) {
  const std::vector<std::string> rows = Rows(page, page.Rows);
  const auto first = std::find_if(rows.begin(), rows.end(), [](auto& s) { return !s.empty(); });
  const auto last = std::find_if(rows.rbegin(), rows.rend(), [](auto& s) { return !s.empty(); });
  // The test for an all-blank page must come first: there last.base() is rows.begin(), and Lines
  // would run from the end past the vector. Otherwise base() is one past the last row with text,
  // as Lines expects.
  return first == rows.end() ? std::string() : Lines(first, last.base());
}

std::string PageTextAboveCursor(const ScreenFrame& page) {
  // SetCursorPos stores any row unchecked, so the count is held to the page here.
  const std::vector<std::string> rows = Rows(page, std::min<int>(page.CursorRow, page.Rows));
  return Lines(rows.begin(), rows.end());
}

}  // namespace kamrel::platform
