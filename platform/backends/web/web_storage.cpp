#include "platform/backends/web/web_storage.h"

#include <emscripten.h>

#include <string>

#include "platform/machine/dos_files.h"

namespace kamrel::platform {

namespace {

constexpr std::string_view kStoredFiles[] = {"KAMSCORE.DAT", "KAMSCORE.TXT"};

// What the page's store answers.
enum StoreResult : int { kStored = 0, kStorageFull = 1, kStorageRefused = 2 };

// What the page answers for the length of an item it does not hold, and of
// one that holds a character above 255, which no byte stands for.
constexpr int kNotStored = -1;
constexpr int kNotBytes = -2;

// clang-format off
EM_JS(int, kamrel_store, (const char* name, const std::uint8_t* bytes, int length), {
  return Module.kamrel.store(UTF8ToString(name), HEAPU8.subarray(bytes, bytes + length));
});
EM_JS(int, kamrel_stored_length, (const char* name), {
  return Module.kamrel.storedLength(UTF8ToString(name));
});
EM_JS(void, kamrel_stored_bytes, (const char* name, std::uint8_t* out), {
  Module.kamrel.storedBytes(UTF8ToString(name), HEAPU8, out);
});
// 1 once the lock is taken, 0 while another tab holds it.
EM_ASYNC_JS(int, kamrel_lock, (), { return await Module.kamrel.lock(); });
EM_JS(void, kamrel_unlock, (), { Module.kamrel.unlock(); });
// clang-format on

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

}  // namespace

bool WebStorage::Mirrors(std::string_view name) const {
  for (const std::string_view stored : kStoredFiles) {
    if (SameName(name, stored)) return true;
  }
  return false;
}

std::uint16_t WebStorage::Store(std::string_view name, std::span<const std::uint8_t> bytes) {
  const std::string key(name);
  switch (kamrel_store(key.c_str(), bytes.data(), static_cast<int>(bytes.size()))) {
    case kStored: return 0;
    case kStorageFull: return dos_error::kDiskFull;
    default: return dos_error::kAccessDenied;
  }
}

std::vector<FileMirror::File> WebStorage::Stored() const {
  std::vector<File> files;
  for (const std::string_view name : kStoredFiles) {
    const std::string key(name);
    File file;
    file.Name = key;
    const int length = kamrel_stored_length(key.c_str());
    file.Present = length != kNotStored;
    file.Unreadable = length == kNotBytes;
    if (length > 0) {
      file.Bytes.resize(static_cast<std::size_t>(length));
      kamrel_stored_bytes(key.c_str(), file.Bytes.data());
    }
    files.push_back(std::move(file));
  }
  return files;
}

bool WebStorage::TryAcquire(std::vector<File>& files) {
  // The page is going: a lock asked for now would be granted too late.
  if (!hanging_up_) {
    if (kamrel_lock() == 0) return false;
    locked_ = true;
  }
  files = Stored();
  return true;
}

void WebStorage::Release() {
  if (!locked_) return;
  locked_ = false;
  kamrel_unlock();
}

}  // namespace kamrel::platform
