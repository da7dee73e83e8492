// Keeping a size or position inside a range.
#pragma once

#include <algorithm>

namespace kamrel {

// `value` kept within lo..hi. On an empty range (lo > hi) the upper bound
// wins, so a box asked for wider than the screen still fits on it; unlike
// std::clamp this is defined for every argument.
constexpr int Clamp(int value, int lo, int hi) { return std::min(std::max(value, lo), hi); }

}  // namespace kamrel
