#include "platform/temporary_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kamrel::platform {

// Atomics stand in for a lock the crash handler could never wait for.
static_assert(std::atomic<bool>::is_always_lock_free);

TemporaryFiles::TemporaryFiles() : slots_(std::make_unique<Slot[]>(kSlots)) {}

TemporaryFiles::Slot* TemporaryFiles::Find(std::string_view path) const {
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots_[i];
    if (slot.Used.load(std::memory_order_acquire) && std::string_view(slot.Path) == path) {
      return &slot;
    }
  }
  return nullptr;
}

bool TemporaryFiles::Add(std::string_view path) {
  if (path.empty() || path.size() >= kPathBytes || path.find('\0') != std::string_view::npos) {
    return false;
  }
  if (Find(path) != nullptr) return true;
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots_[i];
    if (slot.Used.load(std::memory_order_acquire)) continue;
    std::copy(path.begin(), path.end(), slot.Path);
    slot.Path[path.size()] = '\0';
    // Listed only once the name is whole: a handler never sees half of it.
    slot.Used.store(true, std::memory_order_release);
    return true;
  }
  return false;
}

void TemporaryFiles::Remove(std::string_view path) {
  if (Slot* slot = Find(path)) slot->Used.store(false, std::memory_order_release);
}

std::size_t TemporaryFiles::Count() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (slots_[i].Used.load(std::memory_order_acquire)) ++n;
  }
  return n;
}

void TemporaryFiles::DeleteAll() const noexcept {
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots_[i];
    if (slot.Used.exchange(false, std::memory_order_acq_rel)) ::unlink(slot.Path);
  }
}

}  // namespace kamrel::platform
