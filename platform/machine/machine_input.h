// One input as it reaches the machine: what every backend's decoder makes of
// its keys, its pointer and Ctrl-Break, what a recording and the lockstep
// layer carry, and what the keyboard BIOS's buffer holds of a key, the hand
// that typed it with it.
#pragma once

#include <cstdint>

namespace kamrel::platform {

// Whose hand typed a key. A player at a keyboard of their own has both
// hands, and each key group steers its own piece; in a game of two players
// on two machines each of them is one hand, and steers that hand's piece
// with the keys of either group.
enum class Hand : std::uint8_t { Both = 0, Left = 1, Right = 2 };

struct MachineInput {
  enum class Kind : std::uint8_t { Key = 1, Break = 2, MouseMove = 3, MouseButton = 4 };
  Kind What = Kind::Key;
  std::uint16_t Word = 0;  // key: scan code in the high byte, ASCII in the low
  std::uint8_t Shift = 0;  // key: the shift state that came with it
  Hand From = Hand::Both;  // key: whose hand typed it
  // Mouse move: a 0-based cell, which the machine holds to the pointer's
  // range; a backend may give one off the page.
  std::int16_t Col = 0;
  std::int16_t Row = 0;
  bool Right = false;  // mouse button
  bool Pressed = false;
  bool operator==(const MachineInput&) const = default;

  static constexpr MachineInput Key(std::uint16_t word, std::uint8_t shift = 0,
                                    Hand from = Hand::Both) {
    return {.What = Kind::Key, .Word = word, .Shift = shift, .From = from};
  }
  // Ctrl-Break: the break interrupt runs, and the key reads as Ctrl-C.
  static constexpr MachineInput Break() { return {.What = Kind::Break}; }
  static constexpr MachineInput MouseAt(int col, int row) {
    return {.What = Kind::MouseMove,
            .Col = static_cast<std::int16_t>(col),
            .Row = static_cast<std::int16_t>(row)};
  }
  static constexpr MachineInput MouseButton(bool right, bool pressed) {
    return {.What = Kind::MouseButton, .Right = right, .Pressed = pressed};
  }
};

}  // namespace kamrel::platform
