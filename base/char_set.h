// Sets of CP437 characters, as the editor and the dialogs take them to say
// which keys may be typed and which end the input.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

namespace kamrel {

using CharSet = std::bitset<256>;

// Every character from `first` to `last`, both included.
inline CharSet CharRange(std::uint8_t first, std::uint8_t last) {
  CharSet set;
  for (int c = first; c <= last; ++c) set.set(static_cast<std::size_t>(c));
  return set;
}

// The characters of a CP437 text.
inline CharSet CharsOf(std::string_view chars) {
  CharSet set;
  for (const char c : chars) set.set(static_cast<std::uint8_t>(c));
  return set;
}

}  // namespace kamrel
