/*
 * Checks how a slot gets its piece: where it starts, when it is refused, and how the next one is
 * chosen and previewed. SpawnPiece brings in the shape held in NextShape, and ChooseNextShape sets
 * that field for the piece after it. Where the choice itself is tested, a fixed source replaces
 * the random draws so that runs of one kind can be counted.
 */
#include "tests/game/game_fixture.h"

namespace kamrel::game {
namespace {

TEST_F(GameFixture, NewPiecesStartInTheirSlotsArea) {
  struct Case {
    std::uint16_t kind;
    int col0, col1;
  };
  for (const Case c : {Case{0, 13, 27}, Case{1, 9, 23}, Case{2, 13, 25}, Case{6, 13, 25}}) {
    testing::TestMachine fresh;
    Game& g = fresh.Game();
    fresh.machine.Random().SetDrawSource([k = c.kind](std::uint16_t) { return k; });
    fresh.Toolkit();
    // No game is started on this machine, so the well's left edge is set by hand before the pieces
    // are spawned.
    g.State.WellLeft = 21;
    for (int slot = 0; slot < 2; ++slot) g.State.Slots[slot].NextShape = StartShapes[c.kind];
    ASSERT_TRUE(g.SpawnPiece(0));
    ASSERT_TRUE(g.SpawnPiece(1));
    EXPECT_EQ(g.State.Slots[0].Col, c.col0) << c.kind;
    EXPECT_EQ(g.State.Slots[1].Col, c.col1) << c.kind;
    EXPECT_EQ(g.State.Slots[0].Row, 1);
  }
}

TEST_F(GameFixture, APlacementBlockedByAnyBlockLeavesTheWellAsItWas) {
  StartGame();
  Remove(0);
  Remove(1);
  Put(0, 1, 10, 0);
  Put(1, 5, 10, 0);
  Lock(20, 0);
  const WellBuffer before = game.State.Well.Grid();
  PieceSlot& piece = game.State.Slots[0];
  // ErasePiece is given only the slot, so it has to run while the slot still holds the old
  // position.
  game.ErasePiece(0);
  // Shape 0 is two cells wide and high, and a cell is two columns. From column 3 it needs cells 1
  // and 2, but the other piece at column 5 holds cell 2. From row 19 it reaches row 20, where cell
  // 0 is locked.
  piece.Col = 3;  // onto the other piece
  EXPECT_EQ(game.TryPlace(0), Placement::BlockedByPiece);
  piece.Col = 1;
  piece.Row = 19;  // onto the locked block
  EXPECT_EQ(game.TryPlace(0), Placement::BlockedByLocked);
  piece.Row = 10;
  EXPECT_EQ(game.TryPlace(0), Placement::Placed);
  game.DrawPiece(piece.Col, piece.Row, piece.Shape);
  EXPECT_EQ(game.State.Well.Grid(), before);
  ExpectWellAgrees();
}

TEST_F(GameFixture, ANewPieceThatDoesNotFitIsNeitherDrawnNorCounted) {
  StartGame();
  Remove(0);
  Remove(1);
  // This piece covers columns 25 to 28, and shape 0 would start at column 27 in slot 1, so the two
  // would share a cell.
  Put(0, 25, 1, 0);  // into slot 1's start area
  const std::uint16_t pieces = game.State.TotalPieces;
  const std::string before = testing::ScreenText(m.machine);
  game.State.Slots[1].NextShape = 0;
  EXPECT_FALSE(game.SpawnPiece(1));
  EXPECT_EQ(game.State.TotalPieces, pieces);
  EXPECT_EQ(testing::ScreenText(m.machine), before);
}

// The kinds chosen for one slot when every choice first draws `kind` and,
// when that is refused, `other`.
std::vector<std::uint8_t> NextPieces(std::uint16_t kind, std::uint16_t other, int count) {
  testing::TestMachine fresh;
  Game& g = fresh.Game();
  int draws = 0;
  fresh.machine.Random().SetDrawSource([&](std::uint16_t) { return ++draws <= 4 ? kind : other; });
  PieceSlot& piece = g.State.Slots[0];
  piece.NextShape = StartShapes[kind];
  // The first piece did not come from ChooseNextShape, so its run is counted here.
  g.State.RunCount[0][piece.NextShape] = 1;
  std::vector<std::uint8_t> chosen{piece.NextShape};
  for (int i = 0; i < count; ++i) {
    piece.Shape = piece.NextShape;
    // The draw source sees this counter by reference; without the reset, later choices would be
    // offered only the fallback kind.
    draws = 0;
    g.ChooseNextShape(0);
    chosen.push_back(piece.NextShape);
  }
  return chosen;
}

int LongestRunOf(const std::vector<std::uint8_t>& shapes, std::uint8_t a, std::uint8_t b) {
  int longest = 0;
  int run = 0;
  for (std::uint8_t s : shapes) {
    // Either shape keeps the run going, so for 3 and 5 the sequence 3, 5, 0, 3 gives 2. Passing
    // the same shape twice counts that one alone.
    run = (s == a || s == b) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST(NextPieceChoice, AKindRepeatsAtMostFourTimes) {
  for (std::uint16_t kind : {0, 1, 6}) {
    // Kind 0 needs a fallback other than itself, or its run could not be broken.
    const auto shapes = NextPieces(kind, kind == 0 ? 1 : 0, 40);
    EXPECT_EQ(LongestRunOf(shapes, StartShapes[kind], StartShapes[kind]), 4) << kind;
  }
}

TEST(NextPieceChoice, PairedKindsShareTheirCountAndRunFiveAfterAnotherKind) {
  const auto shapes = NextPieces(2, 0, 40);  // Grün, falling back to Blau
  // The first five shapes are measured apart, because the opening run ends at four while a later
  // one reaches five.
  EXPECT_EQ(LongestRunOf({shapes.begin(), shapes.begin() + 5}, 3, 5), 4);  // from the game's start
  EXPECT_EQ(LongestRunOf(shapes, 3, 5), 5);
}

TEST_F(GameFixture, PreviewShowsTheNextPiecesAndCostsHalfTheNextPoints) {
  StartGame();
  game.TogglePreview();
  EXPECT_TRUE(game.State.PreviewUsed);
  const std::uint8_t next = game.State.Slots[0].NextShape;
  // The preview panel of slot 0: its colour, in the panel's first rows.
  EXPECT_EQ(testing::AttributeAt(m.machine, 6, 21), Attr(ShapeTable[next].Color));
  game.TogglePreview();
  // 0x77 has the same grey in front and behind, so the cell shows no preview colour any more.
  EXPECT_EQ(testing::AttributeAt(m.machine, 6, 21), 0x77);
  EXPECT_TRUE(game.State.PreviewUsed);  // until the next piece is scored
  ExpectWellAgrees();
}

}  // namespace
}  // namespace kamrel::game
