// How a test names an input of the machine when it fails: a key by its
// kind, its word and its shift state (and its hand, when one hand typed
// it), a mouse input by its cell or its button.
#pragma once

#include <cstdio>
#include <ostream>

#include "platform/machine/machine_input.h"

namespace kamrel::platform {

inline void PrintTo(const MachineInput& input, std::ostream* os) {
  char text[48];
  switch (input.What) {
    case MachineInput::Kind::Key:
      std::snprintf(text, sizeof(text), "key %04X/%02X", input.Word, input.Shift);
      *os << text;
      if (input.From != Hand::Both) *os << (input.From == Hand::Left ? " left" : " right");
      return;
    case MachineInput::Kind::Break: *os << "break"; return;
    case MachineInput::Kind::MouseMove: *os << "mouse at " << input.Col << "," << input.Row; return;
    case MachineInput::Kind::MouseButton:
      *os << (input.Right ? "right " : "left ") << (input.Pressed ? "down" : "up");
      return;
  }
  *os << "input of kind " << static_cast<int>(input.What);
}

}  // namespace kamrel::platform
