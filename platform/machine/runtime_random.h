// The runtime's pseudo-random generator: a 32-bit linear congruential
// generator seeded from the time of day, with a uniform draw 0..n-1.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace kamrel::platform {

class RuntimeRandom {
 public:
  std::uint32_t RandSeed = 0;

  // 0 <= result < range; 0 when range is 0.
  std::uint16_t Random(std::uint16_t range) {
    if (source_) return range == 0 ? 0 : static_cast<std::uint16_t>(source_(range) % range);
    RandSeed = RandSeed * 134775813u + 1u;
    return static_cast<std::uint16_t>((static_cast<std::uint64_t>(RandSeed) * range) >> 32);
  }

  // Draws from `source` instead of the generator (tests force sequences
  // with it); an empty function gives the generator back.
  void SetDrawSource(std::function<std::uint16_t(std::uint16_t range)> source) {
    source_ = std::move(source);
  }

 private:
  std::function<std::uint16_t(std::uint16_t)> source_;
};

}  // namespace kamrel::platform
