#include "tests/game/game_fixture.h"

namespace kamrel::game {
namespace {

// Times are given from the start of play; a gravity step at level 0 takes
// two ticks of 130 ms.
class TurnLoopTest : public GameFixture {
 protected:
  void KeyAt(std::int64_t ms, std::uint8_t key) { m.backend.Char(start_ms + ms, key); }
  void ExtendedAt(std::int64_t ms, std::uint8_t scan, std::uint8_t shift = 0) {
    m.backend.Extended(start_ms + ms, scan, shift);
  }
  // Looks at the game at a moment of play, while it waits for a tick.
  void At(std::int64_t ms, std::function<void()> look) {
    m.backend.At(start_ms + ms, [look](platform::Platform&) { look(); });
  }
  const PieceSlot& Slot(int slot) { return game.State.Slots[slot]; }
};

class FallSpeed : public TurnLoopTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(FallSpeed, AnUntouchedPieceFallsOneRowPerGravityStep) {
  const auto [level, step_ms] = GetParam();
  StartGame(static_cast<std::uint8_t>(level));
  std::vector<int> rows;
  for (int step = 1; step <= 10; ++step) {
    At(step * step_ms + 2, [&] { rows.push_back(Slot(0).Row); });
  }
  game.PlayTurn();
  ASSERT_GE(rows.size(), 10u);
  for (int step = 1; step <= 10; ++step) EXPECT_EQ(rows[step - 1], 1 + step) << step;
}

INSTANTIATE_TEST_SUITE_P(Levels, FallSpeed,
                         ::testing::Values(std::pair{0, 260}, std::pair{4, 120}, std::pair{9, 46}));

TEST_F(TurnLoopTest, EachPieceTakesAtMostTwoMovesPerStep) {
  StartGame();
  const int col = Slot(0).Col;
  for (int i = 0; i < 3; ++i) KeyAt(10 + i, 'w');
  int after_first_step = 0;
  int after_second_step = 0;
  At(250, [&] { after_first_step = Slot(0).Col; });
  At(500, [&] { after_second_step = Slot(0).Col; });
  game.PlayTurn();
  EXPECT_EQ(after_first_step, col - 4);
  EXPECT_EQ(after_second_step, col - 6);
}

TEST_F(TurnLoopTest, ARefusedMoveDiscardsEveryPendingKeyButARefusedTurnDoesNot) {
  StartGame();
  Remove(0);
  Put(0, 1, 5, 0);
  const int col1 = Slot(1).Col;
  KeyAt(10, 'w');  // into the wall
  KeyAt(11, 'i');  // the other hand's key is lost with it
  int after_move = 0;
  At(140, [&] { after_move = Slot(1).Col; });
  game.PlayTurn();
  EXPECT_EQ(after_move, col1);
}

TEST_F(TurnLoopTest, ARefusedTurnKeepsTheKeysBehindIt) {
  StartGame();
  Remove(0);
  Put(0, 1, 5, 2);  // the upright Rot at the wall cannot turn flat
  const int col1 = Slot(1).Col;
  KeyAt(10, 'e');
  KeyAt(11, 'i');
  int shape = -1;
  int col = 0;
  At(140, [&] {
    shape = Slot(0).Shape;
    col = Slot(1).Col;
  });
  game.PlayTurn();
  EXPECT_EQ(shape, 2);
  EXPECT_EQ(col, col1 - 2);
}

TEST_F(TurnLoopTest, EscEndsTheGameAtOnceWithNothingLocked) {
  StartGame();
  const WellBuffer before = game.State.Well.Grid();
  KeyAt(10, 27);
  game.PlayTurn();
  EXPECT_TRUE(game.State.EscPressed);
  EXPECT_EQ(m.backend.NowMs() - start_ms, 129);  // the first tick
  EXPECT_EQ(game.State.Well.Grid(), before);
  EXPECT_EQ(game.State.Score, 0);
}

TEST_F(TurnLoopTest, SpaceDropsBothPiecesAndTheLandingsAreScoredOnce) {
  StartGame();
  KeyAt(10, ' ');
  game.PlayTurn();
  const PieceSlot& p0 = Slot(0);
  const PieceSlot& p1 = Slot(1);
  EXPECT_FALSE(p0.Falling);
  EXPECT_FALSE(p1.Falling);
  EXPECT_EQ(p0.Row + ShapeTable[p0.Shape].HeightRows, 24);
  EXPECT_EQ(p1.Row + ShapeTable[p1.Shape].HeightRows, 24);
  // Slot 0 was scored for its height before the drop; slot 1's scoring
  // before its drop found the drop flag and gave nothing.
  const int before_drop = 26 - (1 + ShapeTable[p0.Shape].HeightRows);
  EXPECT_EQ(game.State.Score, before_drop);
  game.ScorePiece(0, true);  // the landing of slot 0: the flag again, nothing
  game.ScorePiece(1, true);  // slot 1 for where it landed: 2 points
  EXPECT_EQ(game.State.Score, before_drop + 2);
}

TEST_F(TurnLoopTest, ADropOntoTheOtherPieceGoesOnInTheFollowingSteps) {
  StartGame();
  Remove(0);
  Remove(1);
  Put(1, 13, 10, 0);
  Put(0, 13, 2, 0);
  KeyAt(10, 'f');
  KeyAt(300, 'w');  // refused: the piece is dropping
  int row_after_drop = 0;
  At(140, [&] { row_after_drop = Slot(0).Row; });
  game.PlayTurn();  // returns when slot 1 lands on the floor
  EXPECT_EQ(row_after_drop, 8);
  EXPECT_FALSE(Slot(1).Falling);
  EXPECT_TRUE(Slot(0).Falling);
  EXPECT_TRUE(Slot(0).Dropping);
  EXPECT_EQ(Slot(0).Col, 13);
  EXPECT_EQ(Slot(0).Row, 21);  // stopped just above it each time
  ExpectWellAgrees({true, false});
}

TEST_F(TurnLoopTest, PauseWaitsForAKeyThatThenActs) {
  StartGame();
  const int col = Slot(0).Col;
  ExtendedAt(10, keys::scan::kF10);
  KeyAt(5'000, 'w');
  int during_pause = 0;
  At(4'000, [&] { during_pause = Slot(0).Row; });
  int after = 0;
  At(5'200, [&] { after = Slot(0).Col; });
  game.PlayTurn();
  EXPECT_EQ(during_pause, 1);
  EXPECT_EQ(after, col - 2);
}

TEST_F(TurnLoopTest, TheKeypadSteersSlotOneWithNumLockOnAndOff) {
  StartGame();
  const int col = Slot(1).Col;
  KeyAt(10, '7');                                           // NumLock on: a digit
  ExtendedAt(300, keys::scan::kHome, 0);                    // NumLock off: Home
  ExtendedAt(560, keys::scan::kPgUp, keys::kShiftNumLock);  // PgUp
  std::vector<int> cols;
  for (int t : {250, 510, 770}) At(t, [&] { cols.push_back(Slot(1).Col); });
  game.PlayTurn();
  EXPECT_EQ(cols, (std::vector<int>{col - 2, col - 4, col - 2}));
}

// In a game of two machines each player is one hand: the keys of either
// group, the keypad's too, steer that hand's piece, and Space drops it alone.
TEST_F(TurnLoopTest, APlayerOfOneHandSteersItsOwnPieceWithEitherKeyGroup) {
  StartGame();
  const int col0 = Slot(0).Col;
  const int col1 = Slot(1).Col;
  const auto typed = [&](std::int64_t ms, std::uint16_t word, platform::Hand hand) {
    m.backend.At(start_ms + ms, [=](platform::Platform& p) {
      p.Deliver(platform::MachineInput::Key(word, 0, hand));
    });
  };
  typed(10, 'w', platform::Hand::Right);
  typed(300, 'p', platform::Hand::Left);
  typed(560, keys::scan::kHome << 8, platform::Hand::Left);
  typed(820, ' ', platform::Hand::Right);
  std::vector<std::pair<int, int>> cols;
  for (int t : {250, 510, 770}) At(t, [&] { cols.emplace_back(Slot(0).Col, Slot(1).Col); });
  game.PlayTurn();
  EXPECT_EQ(cols, (std::vector<std::pair<int, int>>{
                      {col0, col1 - 2}, {col0 + 2, col1 - 2}, {col0, col1 - 2}}));
  EXPECT_TRUE(Slot(0).Falling);
  EXPECT_FALSE(Slot(1).Falling);
  EXPECT_EQ(Slot(1).Row + ShapeTable[Slot(1).Shape].HeightRows, 24);
}

TEST_F(TurnLoopTest, CtrlBreakWhileWaitingForATickEndsTheProgram) {
  StartGame();
  m.backend.Break(start_ms + 50);
  EXPECT_EQ(m.Run([&] { game.PlayTurn(); }), 255);
  EXPECT_NE(testing::ScreenRow(m.machine, 13).find("program Kamrel aborted"), std::string::npos);
}

}  // namespace
}  // namespace kamrel::game
