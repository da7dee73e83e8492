/*
 * Keeps paths in fixed slots, where the Used flag says whether a slot's path may be read. Add
 * writes path and descriptor first and sets the flag last; Remove and DeleteAll clear it, which
 * frees the slot for another path. Descriptors leave a slot by atomic exchange, so whoever gets
 * one is the one to close it.
 */
#include "platform/host/temporary_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kamrel::platform {

// Atomics stand in for a lock the crash handler could never wait for.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

namespace {

void CloseLock(int fd) noexcept {
  if (fd >= 0) ::close(fd);
}

}  // namespace

// Plain new leaves the 128 * 1024 = 131072 path bytes unwritten, where make_unique would zero
// them.
TemporaryFiles::TemporaryFiles()
    : slots_(std::make_unique<Slot[]>(kSlots)), paths_(new char[kSlots * kPathBytes]) {}

// Closes the locks but deletes nothing: files still listed stay on the disk.
TemporaryFiles::~TemporaryFiles() {
  for (std::size_t i = 0; i < kSlots; ++i) CloseLock(slots_[i].LockFd.exchange(-1));
}

TemporaryFiles::Slot* TemporaryFiles::Find(std::string_view path) const {
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots_[i];
    if (slot.Used.load(std::memory_order_acquire) && std::string_view(PathOf(slot)) == path) {
      return &slot;
    }
  }
  return nullptr;
}

bool TemporaryFiles::Add(std::string_view path, int lock_fd) {
  // `>=` leaves room for the final zero, so the longest path has 1023 bytes. A zero inside would
  // make unlink see a shorter name.
  if (path.empty() || path.size() >= kPathBytes || path.find('\0') != std::string_view::npos) {
    CloseLock(lock_fd);
    return false;
  }
  if (Slot* listed = Find(path)) {
    CloseLock(listed->LockFd.exchange(lock_fd));
    return true;
  }
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots_[i];
    if (slot.Used.load(std::memory_order_acquire)) continue;
    char* const slot_path = PathOf(slot);
    std::copy(path.begin(), path.end(), slot_path);
    slot_path[path.size()] = '\0';
    slot.LockFd.store(lock_fd);
    // Listed only once the name is whole: a handler never sees half of it.
    slot.Used.store(true, std::memory_order_release);
    return true;
  }
  CloseLock(lock_fd);
  return false;
}

void TemporaryFiles::Remove(std::string_view path) {
  if (Slot* slot = Find(path)) {
    CloseLock(slot->LockFd.exchange(-1));
    slot->Used.store(false, std::memory_order_release);
  }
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
    // The exchange claims the entry, so a second call, even one interrupting this, skips it.
    if (!slot.Used.exchange(false, std::memory_order_acq_rel)) continue;
    ::unlink(PathOf(slot));
    // Unlocked only after the unlink, so no other run finds the file under its name without its
    // lock.
    CloseLock(slot.LockFd.exchange(-1));
  }
}

}  // namespace kamrel::platform
