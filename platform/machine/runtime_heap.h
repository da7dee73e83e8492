// The runtime's heap as the program sees it: a fixed budget of bytes with
// the total free space and the largest free block. The memory itself comes
// from C++; this keeps the figures that the window stack and the screen-state
// stack plan with, so a test can make the heap small.
#pragma once

#include <cstdint>

namespace kamrel::platform {

class RuntimeHeap {
 public:
  // About what a DOS program of this size had free.
  static constexpr std::int32_t kDefaultSize = 400'000;

  explicit RuntimeHeap(std::int32_t size = kDefaultSize) : size_(size) {}

  std::int32_t MemAvail() const { return size_ - used_; }
  // There is no fragmentation: the largest block is all that is free.
  std::int32_t MaxAvail() const { return MemAvail(); }

  // Takes `bytes` from the budget; false when they are not there.
  bool Allocate(std::int32_t bytes) {
    if (bytes < 0 || bytes > MemAvail()) return false;
    used_ += bytes;
    return true;
  }
  void Release(std::int32_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }

  void Resize(std::int32_t size) { size_ = size; }

 private:
  std::int32_t size_;
  std::int32_t used_ = 0;
};

}  // namespace kamrel::platform
