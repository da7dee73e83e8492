// Rounding to the nearest whole number, ties to the even one, as the PC's
// coprocessor rounded by default -- without the maths library, which the
// program would otherwise load at every start for this alone.
#pragma once

namespace kamrel {

// Adding 2^52 leaves no bits below the point, so the sum is rounded as the
// hardware rounds (to nearest, ties to even); taking it away again is exact.
// Numbers that large are whole already, and NaN stays NaN.
constexpr double RoundHalfEven(double value) {
  constexpr double kNoFraction = 4503599627370496.0;  // 2^52
  if (!(value < kNoFraction && value > -kNoFraction)) return value;
  return value >= 0 ? (value + kNoFraction) - kNoFraction : (value - kNoFraction) + kNoFraction;
}

}  // namespace kamrel
