// The keyboard BIOS's type-ahead buffer: a ring of (scan code, ASCII) words
// addressed by head and tail offsets, exactly as in the BIOS data area, so
// that code which puts a key in front of the buffer works on it the PC's way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/machine/machine_input.h"

namespace kamrel::platform {

class BiosKeyBuffer {
 public:
  // Offsets of the PC: the buffer occupies 1Eh..3Dh, 16 words, of which one
  // always stays free, so it holds 15 keys.
  static constexpr std::uint16_t kStart = 0x1E;
  static constexpr std::uint16_t kEnd = 0x3E;

  std::uint16_t Head = kStart;  // next key to read
  std::uint16_t Tail = kStart;  // where the next key is stored
  std::uint16_t BufferStart = kStart;
  std::uint16_t BufferEnd = kEnd;

  bool Empty() const { return Head == Tail; }
  bool Full() const { return Advance(Tail) == Head; }

  std::uint16_t WordAt(std::uint16_t offset) const { return entries_[Index(offset)].Word; }
  void SetWordAt(std::uint16_t offset, std::uint16_t word) {
    entries_[Index(offset)] = MachineInput::Key(word);
  }
  Hand HandAt(std::uint16_t offset) const { return entries_[Index(offset)].From; }

  // Stores a key, with its shift state and hand, at the tail; false (the
  // key is lost) when the buffer is full.
  bool Put(const MachineInput& key) {
    const std::uint16_t next = Advance(Tail);
    if (next == Head) return false;
    entries_[Index(Tail)] = key;
    Tail = next;
    return true;
  }

  std::optional<MachineInput> Take() {
    if (Empty()) return std::nullopt;
    const MachineInput key = entries_[Index(Head)];
    Head = Advance(Head);
    return key;
  }

  void Clear() { Head = Tail; }

  std::uint16_t Advance(std::uint16_t offset) const {
    offset = static_cast<std::uint16_t>(offset + 2);
    return offset >= BufferEnd ? BufferStart : offset;
  }

 private:
  static std::size_t Index(std::uint16_t offset) { return ((offset - kStart) / 2) % 16; }

  std::array<MachineInput, 16> entries_{};
};

}  // namespace kamrel::platform
