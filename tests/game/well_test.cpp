#include "game/well.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "tests/support/well_check.h"

namespace kamrel::game {
namespace {

// The well on its own, without a game or a screen around it.
class WellTest : public ::testing::Test {
 protected:
  // Puts a slot's piece into the well as the game shows it: placed and counted.
  void Put(int slot, int col, int row, std::uint8_t shape) {
    PieceSlot& piece = slots[slot];
    piece.Col = static_cast<std::int8_t>(col);
    piece.Row = static_cast<std::int8_t>(row);
    piece.Shape = shape;
    piece.Falling = true;
    ASSERT_EQ(well.TryPlace(piece), Placement::Placed);
    well.CountRows(shape, row);
  }
  void LockRowExcept(int row, std::initializer_list<int> gaps) {
    for (int cell = 0; cell < kWellCells; ++cell) {
      if (std::find(gaps.begin(), gaps.end(), cell) == gaps.end()) well.LockCell(row, cell);
    }
  }
  // The pieces that are falling are in the well.
  std::string Check() {
    return testing::CheckWellModel(well, slots, {slots[0].Falling, slots[1].Falling});
  }

  Well well;
  std::array<PieceSlot, 2> slots{};
};

TEST_F(WellTest, OnlyASuccessfulPlacementChangesTheWell) {
  Put(1, 5, 10, 0);  // Blau in cells 2 and 3 of rows 10 and 11
  well.LockCell(20, 0);
  struct Case {
    int col, row;
    Placement result;
  };
  for (const Case c : {Case{3, 10, Placement::BlockedByPiece},
                       Case{1, 19, Placement::BlockedByLocked}, Case{1, 10, Placement::Placed}}) {
    const WellBuffer before = well.Grid();
    const std::uint8_t current = well.CurGrid();
    const PieceSlot piece{.Col = static_cast<std::int8_t>(c.col),
                          .Row = static_cast<std::int8_t>(c.row)};
    EXPECT_EQ(well.TryPlace(piece), c.result) << c.col << "," << c.row;
    if (c.result == Placement::Placed) {
      EXPECT_NE(well.CurGrid(), current);
      EXPECT_EQ(well.Cell(c.row, 0), CellFalling);
      EXPECT_EQ(well.Cell(c.row + 1, 1), CellFalling);
    } else {
      EXPECT_EQ(well.CurGrid(), current);
      EXPECT_EQ(well.Grid(), before);
    }
  }
}

TEST_F(WellTest, ALockedBlockCountsTwiceAndATakenOutPieceNotAtAll) {
  Put(0, 1, 23, 7);  // Weiß: three cells in row 23, one in row 24
  Put(1, 11, 20, 0);
  well.LockPiece(slots[0]);
  slots[0].Falling = false;
  EXPECT_EQ(well.RowFill(23), 6);
  EXPECT_EQ(well.RowFill(24), 2);
  EXPECT_EQ(well.Cell(24, 0), CellLocked);
  EXPECT_EQ(Check(), "");
  well.TakeOut(slots[1]);
  slots[1].Falling = false;
  EXPECT_EQ(well.RowFill(20), 0);
  EXPECT_EQ(well.Cell(20, 5), CellEmpty);
  EXPECT_EQ(Check(), "");
}

TEST_F(WellTest, ADropLandsOnTheFloorOrABlockAndStopsAboveTheOtherPiece) {
  struct Case {
    const char* what;
    int row;      // where slot 0's Blau starts, in cells 0 and 1
    int blocker;  // 0 none, 1 a locked block in row 15, 2 the other piece from row 15
    int stop_row;
    bool landed;
  };
  const Case cases[] = {
      {"onto the floor", 1, 0, 23, true},
      {"already on the floor", 23, 0, 23, true},
      {"onto a locked block", 1, 1, 13, true},
      {"onto the other piece", 1, 2, 13, false},
  };
  for (const Case& c : cases) {
    well.Clear();
    slots = {};
    if (c.blocker == 1) well.LockCell(15, 1);
    if (c.blocker == 2) Put(1, 3, 15, 0);
    Put(0, 1, c.row, 0);
    well.TakeOut(slots[0]);
    EXPECT_EQ(well.Drop(slots[0]), c.landed) << c.what;
    EXPECT_EQ(slots[0].Row, c.stop_row) << c.what;
    // The dropped piece is out of the well until it is put back.
    EXPECT_EQ(well.Cell(c.stop_row, 0), CellEmpty) << c.what;
    slots[0].Falling = false;
    EXPECT_EQ(Check(), "") << c.what;
  }
}

TEST_F(WellTest, ARowFilledUpByAFallingPieceIsNotFull) {
  LockRowExcept(24, {7});
  Put(0, 15, 21, 2);  // the upright Rot, its foot in the gap
  const WellBuffer before = well.Grid();
  const std::array<PieceSlot, 2> pieces = slots;
  EXPECT_FALSE(well.HasFullRow());
  EXPECT_EQ(well.RemoveFullRows(slots).Total(), 0);
  EXPECT_EQ(well.Grid(), before);
  EXPECT_EQ(slots[0].Row, pieces[0].Row);
  EXPECT_EQ(Check(), "");
}

TEST_F(WellTest, FullRowsGoGroupByGroupEachWithTheRowsAboveIt) {
  struct Case {
    const char* what;
    std::vector<int> full;
    std::vector<int> partial;  // rows with a single block in cell 5
    std::vector<RowGroup> groups;
  };
  const Case cases[] = {
      {"one row", {24}, {23}, {{23, 24, 1}}},
      {"the bottom row alone", {24}, {}, {{24, 24, 1}}},
      {"four at once", {21, 22, 23, 24}, {20, 19}, {{19, 24, 4}}},
      {"two groups", {22, 24}, {21, 23}, {{21, 22, 1}, {22, 24, 1}}},
  };
  for (const Case& c : cases) {
    well.Clear();
    for (int row : c.full) LockRowExcept(row, {});
    for (int row : c.partial) well.LockCell(row, 5);
    const RowRemoval removed = well.RemoveFullRows(slots);
    ASSERT_EQ(removed.Groups().size(), c.groups.size()) << c.what;
    for (std::size_t i = 0; i < c.groups.size(); ++i) {
      EXPECT_EQ(removed.Groups()[i].Top, c.groups[i].Top) << c.what << " " << i;
      EXPECT_EQ(removed.Groups()[i].Bottom, c.groups[i].Bottom) << c.what << " " << i;
      EXPECT_EQ(removed.Groups()[i].Count, c.groups[i].Count) << c.what << " " << i;
    }
    EXPECT_EQ(removed.Total(), static_cast<int>(c.full.size())) << c.what;
    // What stays is the partial rows, packed at the floor in their order.
    for (int row = 1; row <= kWellRows; ++row) {
      const bool kept = row > kWellRows - static_cast<int>(c.partial.size());
      EXPECT_EQ(well.RowFill(row), kept ? 2 : 0) << c.what << " row " << row;
      EXPECT_EQ(well.Cell(row, 5), kept ? CellLocked : CellEmpty) << c.what << " row " << row;
    }
    EXPECT_EQ(Check(), "") << c.what;
  }
}

TEST_F(WellTest, APieceCarriedIntoTheOtherTakesItDownAsFar) {
  // Slot 0's Lila hooks over slot 1's flat Rot: the Lila reaches down among
  // the blocks and comes down with them, the Rot above them does not, and
  // the hook would come down into it.
  Put(0, 1, 20, 12);  // cells 0 and 1 in row 20, cell 0 in rows 21 and 22
  Put(1, 3, 21, 1);   // cells 1 to 4 in row 21
  for (int cell = 1; cell <= 4; ++cell) well.LockCell(22, cell);
  LockRowExcept(23, {});
  EXPECT_EQ(well.RemoveFullRows(slots).Total(), 1);
  EXPECT_EQ(slots[0].Row, 21);
  EXPECT_EQ(slots[1].Row, 22);
  EXPECT_EQ(Check(), "");
}

}  // namespace
}  // namespace kamrel::game
