// The runtime's pseudo-random generator: a 32-bit linear congruential
// generator seeded from the time of day, with a uniform draw 0..n-1.
#pragma once

#include <cstdint>
#include <vector>

namespace kamrel::platform {

class RuntimeRandom {
 public:
  std::uint32_t RandSeed = 0;

  // 0 <= result < range; 0 when range is 0.
  std::uint16_t Random(std::uint16_t range) {
    if (!forced_.empty()) {
      const std::uint16_t value = forced_[next_forced_++ % forced_.size()];
      return range == 0 ? 0 : static_cast<std::uint16_t>(value % range);
    }
    RandSeed = RandSeed * 134775813u + 1u;
    return static_cast<std::uint16_t>((static_cast<std::uint64_t>(RandSeed) * range) >> 32);
  }

  // Replays the given draws in a loop instead of the generator (tests use
  // it to force a sequence); an empty list gives the generator back.
  void ForceDraws(std::vector<std::uint16_t> draws) {
    forced_ = std::move(draws);
    next_forced_ = 0;
  }

 private:
  std::vector<std::uint16_t> forced_;
  std::size_t next_forced_ = 0;
};

}  // namespace kamrel::platform
