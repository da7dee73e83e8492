#include "base/round_even.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kamrel {
namespace {

// The maths library's nearbyint, which it stands in for, is the reference.
TEST(RoundHalfEven, RoundsAsTheMathsLibraryDoesInItsDefaultMode) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double value :
       {0.0, 0.4, 0.5, 0.6, 1.5, 2.5, 3.5, 65535.5, 65536.49, -0.5, -1.5, -2.5, -2.6, 1193.18,
        // Just below a half: adding 0.5 and cutting off would round up.
        0.49999999999999994, 2.4999999999999996,
        // Where every double is whole, and beyond.
        4503599627370495.5, 4503599627370497.0, 9007199254740993.0, -4503599627370497.0, inf,
        -inf}) {
    EXPECT_EQ(RoundHalfEven(value), std::nearbyint(value)) << value;
  }
  EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<double>::quiet_NaN())));
  static_assert(RoundHalfEven(2.5) == 2.0 && RoundHalfEven(3.5) == 4.0);
}

}  // namespace
}  // namespace kamrel
