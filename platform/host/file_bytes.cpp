/*
 * Reading appends to what the caller already holds, in pieces of up to 16 KiB; writing replaces
 * the whole file. Both keep errno from before fclose, which may overwrite it.
 */
#include "platform/host/file_bytes.h"

#include <cerrno>
#include <cstdio>

namespace kamrel::platform {

bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::size_t most) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  const std::size_t start = bytes.size();
  std::uint8_t buffer[16384];
  std::size_t n = 0;
  bool too_big = false;
  while (!too_big && (n = std::fread(buffer, 1, sizeof(buffer), in)) > 0) {
    // Counts only what this call adds: with 10 bytes held and `most` 4, a file of 5 is too big.
    too_big = bytes.size() - start + n > most;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  const bool failed = std::ferror(in) != 0;
  const int failure = errno;
  std::fclose(in);
  if (too_big) {
    bytes.resize(start);
    errno = EFBIG;
    return false;
  }
  errno = failure;
  return !failed;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  // (fwrite may not be given the null pointer of an empty view)
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int failure = errno;
  // fclose writes out what stdio still buffers, so a full disk may show only here.
  if (std::fclose(out) != 0 || !written) {
    if (!written) errno = failure;
    return false;
  }
  return true;
}

}  // namespace kamrel::platform
