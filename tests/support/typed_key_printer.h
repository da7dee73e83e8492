// How a test names a key of the keyboard BIOS when it fails: its kind, its
// word and its shift state.
#pragma once

#include <cstdio>
#include <ostream>

#include "platform/devices/pc_keyboard.h"

namespace kamrel::platform {

inline void PrintTo(const TypedKey& key, std::ostream* os) {
  char text[32];
  std::snprintf(text, sizeof(text), "%s %04X/%02X",
                key.What == TypedKey::Kind::Break ? "break" : "key", key.Word, key.Shift);
  *os << text;
}

}  // namespace kamrel::platform
