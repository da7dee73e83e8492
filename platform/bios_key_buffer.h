// The keyboard BIOS's type-ahead buffer: a ring of (scan code, ASCII) words
// addressed by head and tail offsets, exactly as in the BIOS data area, so
// that code which puts a key in front of the buffer works on it the PC's way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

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

  struct Entry {
    std::uint16_t Word;  // scan code in the high byte, ASCII in the low byte
    std::uint8_t Shift;  // the shift state that came with the key
  };

  std::uint16_t WordAt(std::uint16_t offset) const { return entries_[Index(offset)].Word; }
  void SetWordAt(std::uint16_t offset, std::uint16_t word) { entries_[Index(offset)] = {word, 0}; }

  // Stores a key at the tail; false (the key is lost) when the buffer is full.
  bool Put(std::uint16_t word, std::uint8_t shift = 0) {
    const std::uint16_t next = Advance(Tail);
    if (next == Head) return false;
    entries_[Index(Tail)] = {word, shift};
    Tail = next;
    return true;
  }

  std::optional<Entry> Take() {
    if (Empty()) return std::nullopt;
    const Entry entry = entries_[Index(Head)];
    Head = Advance(Head);
    return entry;
  }

  void Clear() { Head = Tail; }

  std::uint16_t Advance(std::uint16_t offset) const {
    offset = static_cast<std::uint16_t>(offset + 2);
    return offset >= BufferEnd ? BufferStart : offset;
  }

 private:
  static std::size_t Index(std::uint16_t offset) { return ((offset - kStart) / 2) % 16; }

  std::array<Entry, 16> entries_{};
};

}  // namespace kamrel::platform
