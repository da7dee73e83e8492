// The keyboard BIOS's type-ahead buffer: a ring of (scan code, ASCII) words
// addressed by head and tail offsets, exactly as in the BIOS data area, so
// that code which puts a key in front of the buffer works on it the PC's way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kamrel::platform {

// Whose hand typed a key. A player at a keyboard of their own has both
// hands, and each key group steers its own piece; in a game of two players
// on two machines each of them is one hand, and steers that hand's piece
// with the keys of either group.
enum class Hand : std::uint8_t { Both = 0, Left = 1, Right = 2 };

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

  struct Entry {
    std::uint16_t Word;  // scan code in the high byte, ASCII in the low byte
    std::uint8_t Shift;  // the shift state that came with the key
    Hand From = Hand::Both;
  };

  std::uint16_t WordAt(std::uint16_t offset) const { return entries_[Index(offset)].Word; }
  void SetWordAt(std::uint16_t offset, std::uint16_t word) { entries_[Index(offset)] = {word, 0}; }
  Hand HandAt(std::uint16_t offset) const { return entries_[Index(offset)].From; }

  // Stores a key at the tail; false (the key is lost) when the buffer is full.
  bool Put(std::uint16_t word, std::uint8_t shift = 0, Hand from = Hand::Both) {
    const std::uint16_t next = Advance(Tail);
    if (next == Head) return false;
    entries_[Index(Tail)] = {word, shift, from};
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
