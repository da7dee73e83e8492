// What the dialogs of this module need from the keyboard layer, which sits
// above it: a blocking key read, the flush, and the extended-key flag.
#pragma once

#include <cstdint>

namespace kamrel::windows {

class KeyInput {
 public:
  // Waits for a key; `ExtendedKey()` then tells whether it is a scan code.
  virtual void WaitKey(std::uint8_t& key) = 0;
  // Discards every pending key, queued or in the BIOS buffer.
  virtual void FlushKeys() = 0;
  virtual std::uint8_t ExtendedKey() const = 0;
  virtual void SetExtendedKey(std::uint8_t extended) = 0;

 protected:
  ~KeyInput() = default;
};

}  // namespace kamrel::windows
