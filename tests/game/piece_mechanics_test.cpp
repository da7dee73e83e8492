#include "tests/game/game_fixture.h"

namespace kamrel::game {
namespace {

class MechanicsTest : public GameFixture {
 protected:
  void SetUp() override {
    StartGame();
    Remove(0);
    Remove(1);
  }
  PieceSlot& Slot(int slot) { return game.State.Slots[slot]; }
};

TEST_F(MechanicsTest, ATurnThatWouldLeaveTheWellIsRefusedWithoutAKick) {
  Put(0, 35, 10, 2);  // upright Rot; flat it would need columns 31..38, and it fits
  Put(1, 1, 10, 2);   // at the left wall it would need column -3
  Slot(0).MoveCount = Slot(1).MoveCount = 0;
  EXPECT_TRUE(game.RotatePiece(0));
  EXPECT_FALSE(game.RotatePiece(1));
  EXPECT_EQ(Slot(1).Shape, 2);
  EXPECT_EQ(Slot(1).Col, 1);
  EXPECT_EQ(Slot(1).Row, 10);
  ExpectWellAgrees();
}

TEST_F(MechanicsTest, APieceOnTheOtherPieceWaitsAndKeepsFalling) {
  Put(1, 13, 12, 0);
  Put(0, 13, 10, 0);
  EXPECT_TRUE(game.StepDown(0));
  EXPECT_EQ(Slot(0).Row, 10);
  ExpectWellAgrees();
}

TEST_F(MechanicsTest, APieceOnALockedBlockHasLanded) {
  Put(1, 25, 2, 0);
  Lock(12, 6);
  Put(0, 13, 10, 0);
  EXPECT_FALSE(game.StepDown(0));
  EXPECT_EQ(Slot(0).Row, 10);
  ExpectWellAgrees();
}

TEST_F(MechanicsTest, AHardDropOfAPieceOnTheFloorReportsLanded) {
  Put(0, 13, 23, 0);
  Put(1, 25, 5, 0);
  EXPECT_TRUE(game.DropPiece(0));
  EXPECT_TRUE(game.State.DropScored);
  ExpectWellAgrees();
}

TEST_F(MechanicsTest, TheExchangeIsRefusedWhenEitherShapeWouldStickOut) {
  struct Case {
    int col0, row0;
    std::uint8_t shape0;
    int col1, row1;
    std::uint8_t shape1;
    bool swaps;
  };
  const Case cases[] = {
      {3, 10, 0, 11, 10, 7, true},    // Blau and Weiß swap freely
      {37, 10, 0, 11, 10, 1, false},  // flat Rot past the right wall
      {3, 22, 0, 11, 10, 2, false},   // the upright Rot below the floor at slot 0's place
      {3, 10, 2, 25, 22, 0, false},   // ... and at slot 1's
  };
  for (const Case& c : cases) {
    Put(0, c.col0, c.row0, c.shape0);
    Put(1, c.col1, c.row1, c.shape1);
    const WellBuffer before = game.State.Well.Grid();
    EXPECT_EQ(game.SwapShapes(), c.swaps) << c.col0 << "," << c.row0;
    if (c.swaps) {
      EXPECT_EQ(Slot(0).Shape, c.shape1);
      EXPECT_EQ(Slot(1).Shape, c.shape0);
    } else {
      EXPECT_EQ(Slot(0).Shape, c.shape0);
      EXPECT_EQ(game.State.Well.Grid(), before);
    }
    ExpectWellAgrees();
    Remove(0);
    Remove(1);
  }
}

TEST_F(MechanicsTest, TheExchangeIsRefusedWhenAShapeWouldOverlapABlock) {
  Lock(12, 0);
  Put(0, 1, 10, 0);
  Put(1, 11, 5, 2);
  const WellBuffer before = game.State.Well.Grid();
  EXPECT_FALSE(game.SwapShapes());
  EXPECT_EQ(game.State.Well.Grid(), before);
  ExpectWellAgrees();
}

TEST_F(MechanicsTest, ASuccessfulExchangeSweepsUpward) {
  Put(0, 3, 10, 0);
  Put(1, 11, 10, 7);
  ASSERT_TRUE(game.SwapShapes());
  const auto& tones = m.backend.Tones();
  ASSERT_EQ(tones.size(), 31u);
  EXPECT_EQ(tones.front().Hz, 700);
  EXPECT_EQ(tones[29].Hz, 990);
  EXPECT_EQ(tones.back().Hz, 0);
}

TEST_F(MechanicsTest, SeparateGroupsOfFullRowsGoInTwoScrollsWithOneBonus) {
  Put(0, 1, 1, 0);
  Put(1, 37, 1, 0);
  LockRowExcept(24, {});
  LockRowExcept(23, {0, 1, 2});
  LockRowExcept(22, {});
  Lock(21, 5);
  game.RemoveFullRows();
  EXPECT_EQ(game.State.RowsRemoved, 2);
  EXPECT_EQ(game.State.Bonus, 5);  // two rows at once, not two single rows
  EXPECT_EQ(game.State.Score, 5);
  const WellBuffer& grid = game.State.Well.Grid();
  EXPECT_EQ(grid[23 * kWellCells + 0], CellEmpty);  // row 23's gaps came down to row 24
  EXPECT_EQ(grid[23 * kWellCells + 3], CellLocked);
  EXPECT_EQ(grid[22 * kWellCells + 5], CellLocked);  // row 21's block, two rows lower
  EXPECT_EQ(game.State.Well.RowFill(22), 0);
  EXPECT_EQ(game.State.Slots[0].Row, 1);  // pieces high above stay where they are
  ExpectWellAgrees();
}

TEST_F(MechanicsTest, AFallingPieceAmongTheBlocksComesDownWithThem) {
  // Slot 0 hangs under an overhang: the row above it moves down into its cells
  // unless the piece comes down too.
  LockRowExcept(24, {});
  Lock(19, 0);
  Lock(19, 1);
  Put(0, 1, 20, 0);  // rows 20 and 21, cells 0 and 1
  Put(1, 25, 2, 0);
  Lock(22, 0);
  game.RemoveFullRows();
  EXPECT_EQ(Slot(0).Row, 21);
  EXPECT_EQ(Slot(1).Row, 2);
  ExpectWellAgrees();
}

}  // namespace
}  // namespace kamrel::game
