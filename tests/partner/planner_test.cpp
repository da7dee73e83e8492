#include "game/partner/planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kamrel::game::partner {
namespace {

// A well drawn bottom up: the last string is row 24, '#' a landed block.
Board Drawn(const std::vector<std::string>& rows) {
  Board board;
  const int first = kWellRows - static_cast<int>(rows.size()) + 1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (int cell = 0; cell < kWellCells; ++cell) {
      if (rows[i][cell] == '#') board.Set(first + static_cast<int>(i), cell);
    }
  }
  return board;
}

std::string Show(const Placement& p) {
  return "(" + std::to_string(p.Shape) + ", " + std::to_string(p.Col) + ", " +
         std::to_string(p.Row) + ")";
}

TEST(Planner, Debug) {
  Situation s;
  s.Landed = Drawn({"####.###############", "####.###############", "####.###############",
                    "####.###############"});
  s.Own = {1, 9, 1};
  const Decision d = Decide(s, Weights{});
  ASSERT_TRUE(d.Landing);
  std::printf("landing %s keys %d next %d score %lld\n", Show(*d.Landing).c_str(), d.Keys,
              static_cast<int>(d.Next), (long long)d.Score);
  std::printf("eval fill %lld\n", (long long)Evaluate(s, {2, 9, 21}, Weights{}));
  std::printf("eval flat %lld\n", (long long)Evaluate(s, {1, 9, 20}, Weights{}));
}

}  // namespace
}  // namespace kamrel::game::partner
