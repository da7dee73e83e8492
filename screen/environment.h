// The environment block as DOS kept it, and the lookup of a variable in it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/short_string.h"

namespace kamrel::screen {

class Environment {
 public:
  // `block`: NAME=value entries, each ended by a zero byte, the block by one more.
  explicit Environment(std::span<const std::uint8_t> block);

  // Offset of the block's terminating double zero, measured at start-up.
  std::uint16_t EnvSize() const { return env_size_; }

  // The value of variable `name` (upper-cased before the search, matched as
  // a whole name at the start of an entry), leading spaces removed; empty
  // when there is none. The value keeps its case: paths live in it.
  String255 GetEnv(std::string_view name) const;

 private:
  std::span<const std::uint8_t> block_;
  std::uint16_t env_size_ = 0;
};

}  // namespace kamrel::screen
