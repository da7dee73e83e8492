// Files that must not outlive the run: swap files, and new files waiting to
// be renamed into place. A fixed table, taken from the heap once, so that a
// crash handler can delete what is listed without allocating or locking.
//
// Each file can be listed with a descriptor that holds a lock on it for as
// long as it is listed: another run can then tell a file in use from one
// left behind by a run that was killed.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

namespace kamrel::platform {

class TemporaryFiles {
 public:
  static constexpr std::size_t kSlots = 128;
  static constexpr std::size_t kPathBytes = 1024;  // with the terminating zero

  TemporaryFiles();
  ~TemporaryFiles();
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;

  // False when the table is full or the path too long; `lock_fd` (or -1)
  // is the table's from now on, closed when the entry goes, even on failure.
  bool Add(std::string_view path, int lock_fd = -1);
  void Remove(std::string_view path);
  std::size_t Count() const;

  // Deletes every file still listed and empties the table. Async-signal-safe.
  void DeleteAll() const noexcept;

 private:
  struct Slot {
    std::atomic<bool> Used{false};
    std::atomic<int> LockFd{-1};
  };

  Slot* Find(std::string_view path) const;
  // The path of the slot `slot`, read only while it is used.
  char* PathOf(const Slot& slot) const { return &paths_[(&slot - slots_.get()) * kPathBytes]; }

  std::unique_ptr<Slot[]> slots_;
  // Apart from the slots and never cleared: a page of it is taken from the
  // system only once a path is written there.
  std::unique_ptr<char[]> paths_;
};

}  // namespace kamrel::platform
