#include "game/partner/planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kamrel::game::partner {
namespace {

// A well drawn from the floor up: the last string is row 24, '#' a landed
// block; what is not drawn is empty.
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

// `count` rows like `row`.
std::vector<std::string> Rows(int count, const std::string& row) {
  return std::vector<std::string>(static_cast<std::size_t>(count), row);
}

constexpr std::uint8_t kBlau = 0, kRotFlat = 1, kRotUpright = 2;

struct Case {
  const char* what;
  std::vector<std::string> well;
  Placement own;
  int slot;
  std::optional<Placement> other;
  Placement landing;  // the plain choice; or, with `avoid`, the one it must not make
  bool avoid = false;
};

// Small wells where the choice is plain.
TEST(Planner, MakesThePlainChoice) {
  const Case cases[] = {
      {"a hole to fill: the upright Rot into the well of four rows",
       Rows(4, "####.###############"),
       {kRotFlat, 9, 1},
       0,
       {},
       {kRotUpright, 9, 21}},
      {"a row one piece from complete: Blau into the gap of two",
       Rows(2, "########..##########"),
       {kBlau, 13, 1},
       0,
       {},
       {kBlau, 17, 23}},
      {"the other piece in the way: Blau to the gap it is not above",
       Rows(2, "############..##..##"),
       {kBlau, 27, 1},
       1,
       Placement{kBlau, 25, 12},
       {kBlau, 33, 23}},
      {"a well near enough in time: the upright Rot across the well to its far side",
       Rows(4, "###################."),
       {kRotFlat, 9, 1},
       0,
       {},
       {kRotUpright, 39, 21}},
      {"a well too far for the rows left: not taken",
       Rows(15, "###################."),
       {kRotFlat, 9, 1},
       0,
       {},
       {kRotUpright, 39, 10},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Situation s;
    s.Landed = Drawn(c.well);
    s.Own = c.own;
    s.Slot = c.slot;
    s.Other = c.other;
    const Decision decision = Decide(s, Weights{});
    ASSERT_TRUE(decision.Landing);
    if (c.avoid) {
      EXPECT_NE(*decision.Landing, c.landing);
    } else {
      EXPECT_EQ(*decision.Landing, c.landing);
    }
    EXPECT_NE(decision.Next, Step::None);
  }
}

// A block in row 1 or 2 over either slot's place of entry would end the
// game with the next piece there: such a landing is never worth taking.
TEST(Planner, KeepsThePlacesOfEntryFree) {
  Situation s;
  s.Landed = Drawn(Rows(22, "##########.........."));
  s.Own = {kBlau, 13, 1};
  const std::int64_t entry = Evaluate(s, {kBlau, 23, 1}, Weights{});
  const std::int64_t beside = Evaluate(s, {kBlau, 1, 1}, Weights{});
  const std::int64_t low = Evaluate(s, {kBlau, 31, 23}, Weights{});
  EXPECT_LT(entry, beside);
  EXPECT_LT(beside, low);
  EXPECT_LT(entry, -1'000'000);
  EXPECT_GT(beside, -1'000'000);
}

// The way there: one key a step, a turn only where it fits; at the landing's
// column and orientation the drop, unless the other piece is below.
TEST(Planner, TypesTheNextKeyOnTheWay) {
  Situation s;
  s.Landed = Drawn(Rows(4, "####.###############"));
  // The flat Rot cannot turn in row 1 (it would rise out of the well): it
  // moves first, and turns once it has fallen a row.
  s.Own = {kRotFlat, 9, 1};
  EXPECT_EQ(Decide(s, Weights{}).Next, Step::Left);
  s.Own = {kRotFlat, 7, 2};
  EXPECT_EQ(Decide(s, Weights{}).Next, Step::Turn);
  s.Own = {kRotUpright, 13, 5};
  EXPECT_EQ(Decide(s, Weights{}).Next, Step::Left);
  s.Own = {kRotUpright, 9, 5};
  EXPECT_EQ(Decide(s, Weights{}).Next, Step::Drop);
  s.Other = Placement{kBlau, 9, 12};
  EXPECT_EQ(Decide(s, Weights{}).Next, Step::None);
}

}  // namespace
}  // namespace kamrel::game::partner
