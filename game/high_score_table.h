// The Top Twenty: twenty 28-byte entries, which are also the whole content
// of KAMSCORE.DAT.
#pragma once

#include <array>
#include <cstdint>

#include "base/short_string.h"

namespace kamrel::game {

struct HighScoreRec {
  ShortString<10> Name;  // empty: an empty entry
  std::uint8_t StartLevel = 0;
  std::uint8_t EndLevel = 0;
  std::uint16_t Score = 0;
  std::uint16_t Bonus = 0;
  ShortString<10> Date;  // day.month.year right-aligned in 10
};

inline constexpr int kHighScorePlaces = 20;
using HighScoreTable = std::array<HighScoreRec, kHighScorePlaces>;

}  // namespace kamrel::game
