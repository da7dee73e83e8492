// Whole files as bytes, through stdio: the streams of <fstream> would bring
// their locales into the page, more code than all of the program's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kamrel::platform {

// The file at `path` appended to `bytes`: false when it cannot be read
// (errno says why) or holds more than `most` bytes (EFBIG).
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes,
                   std::size_t most = std::numeric_limits<std::size_t>::max());

// `bytes` as the whole file at `path`, made or emptied first: false when it
// was not written and closed in full (errno says why).
bool WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace kamrel::platform
