#include "screen/environment.h"

#include <algorithm>
#include <cstddef>

#include "screen/formatting.h"

namespace kamrel::screen {
namespace {

using Bytes = std::span<const std::uint8_t>;

// True when `entry` is NAME=... for the upper-cased `name`.
bool NamesVariable(Bytes entry, std::string_view name) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (entry[i] != UpCaseChar(static_cast<std::uint8_t>(name[i]))) return false;
  }
  return true;
}

}  // namespace

Environment::Environment(std::span<const std::uint8_t> block) : block_(block) {
  std::uint16_t end = 0;
  if (SearchBuffer(block_, std::string_view("\0\0", 2), end)) env_size_ = end;
}

String255 Environment::GetEnv(std::string_view name) const {
  // No variable's name holds "=" or a zero byte: such a name could only
  // match inside a value or across entries.
  if (name.empty() || name.size() > env_size_ ||
      name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
    return {};
  }
  const Bytes entries = block_.first(env_size_);
  for (std::size_t start = 0; start < entries.size();) {
    const auto end = std::find(entries.begin() + start, entries.end(), 0);
    const Bytes entry(entries.begin() + start, end);
    if (NamesVariable(entry, name)) {
      Bytes value = entry.subspan(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value = value.subspan(1);
      return String255(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    }
    start += entry.size() + 1;
  }
  return {};
}

}  // namespace kamrel::screen
