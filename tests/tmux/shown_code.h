// The codes a host's screen shows for its guest and its watchers.
#pragma once

#include <cstddef>
#include <string>

namespace kamrel::platform::testing {

// The first code on `screen` after `label` (from its start when empty):
// five groups of three digits; empty when there is none.
inline std::string CodeAfter(const std::string& screen, const std::string& label = "") {
  std::size_t at = screen.find(label);
  if (at == std::string::npos) return "";
  for (at += label.size(); at + 19 <= screen.size(); ++at) {
    bool code = true;
    for (std::size_t i = 0; i < 19 && code; ++i) {
      const char c = screen[at + i];
      code = i % 4 == 3 ? c == ' ' : c >= '0' && c <= '9';
    }
    if (code) return screen.substr(at, 19);
  }
  return "";
}

}  // namespace kamrel::platform::testing
