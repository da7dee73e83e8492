/*
 * Folds what a Platform shows and has queued into one 64-bit number with the FNV-1a hash, byte by
 * byte in a fixed order.
 */
#include "platform/backends/lockstep/machine_hash.h"

namespace kamrel::platform::net {

namespace {

std::uint64_t Fnv(std::uint64_t hash, std::uint8_t byte) { return (hash ^ byte) * 0x100000001B3; }

}  // namespace

std::uint64_t MachineHash(Platform& machine) {
  std::uint64_t hash = 0xCBF29CE484222325;
  const std::uint8_t* page = machine.VideoMemory();
  for (std::size_t i = 0; i < machine.VideoBytes(); ++i) hash = Fnv(hash, page[i]);
  std::uint8_t col = 0, row = 0, start = 0, end = 0;
  machine.GetCursorPos(col, row);
  machine.GetCursorShape(start, end);
  for (const std::uint8_t byte : {col, row, start, end}) hash = Fnv(hash, byte);
  const BiosKeyBuffer& keys = machine.KeyBuffer();
  // Walks from Head to Tail, so an empty buffer adds nothing; a word 0x1E61 goes in as 0x61, then
  // 0x1E, then its hand.
  for (std::uint16_t at = keys.Head; at != keys.Tail; at = keys.Advance(at)) {
    const std::uint16_t word = keys.WordAt(at);
    hash = Fnv(Fnv(Fnv(hash, word & 0xFF), word >> 8), static_cast<std::uint8_t>(keys.HandAt(at)));
  }
  return hash;
}

}  // namespace kamrel::platform::net
