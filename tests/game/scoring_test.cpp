/*
 * Checks how points, bonus, level, speed and the statistics line change, by calling the game's
 * methods on a started game whose two piece slots were emptied. The tests set level, score and
 * preview flag in game.State by hand, then score a piece or completed rows. Both kinds of points
 * go into one score, but the level follows that score less the bonus, so the order of calls
 * matters where a test mixes them.
 */
#include "tests/game/game_fixture.h"

namespace kamrel::game {
namespace {

class ScoringTest : public GameFixture {
 protected:
  void SetUp() override {
    StartGame();
    Remove(0);
    Remove(1);
  }
  // Scores slot 0 with its lowest row on `bottom`.
  void ScoreAt(int bottom) {
    Put(0, 13, bottom - 1, 0);
    game.ScorePiece(0, true);
    Remove(0);
  }
};

TEST_F(ScoringTest, APieceIsWorthItsHeightAndTheLevelHalvedAfterThePreview) {
  struct Case {
    std::uint8_t level;
    int bottom;
    bool preview_used;
    int points;
  };
  // The table fits 26 - bottom + 2 * level, halved when the preview was used: level 9 on row 2
  // gives 24 + 18 = 42, halved 21.
  const Case cases[] = {
      {0, 24, false, 2}, {0, 24, true, 1}, {0, 2, false, 24}, {3, 24, false, 8},
      {3, 24, true, 4},  {9, 2, true, 21}, {0, 24, true, 1},
  };
  for (const Case& c : cases) {
    game.State.Level = c.level;
    game.State.PreviewUsed = c.preview_used;
    const std::uint16_t before = game.State.Score;
    ScoreAt(c.bottom);
    EXPECT_EQ(game.State.Score - before, c.points) << int(c.level) << " " << c.bottom;
  }
  // The score runs on from case to case, so the screen shows the sum 2 + 1 + 24 + 8 + 4 + 21 + 1.
  EXPECT_EQ(testing::ScreenSpan(m.machine, 3, 5, 13), "Punkte:    61");
}

// Two toggles leave the preview off, yet the first piece still earns only 1, half of 2; scoring it
// ends the reduced price, so the second earns the full 2.
TEST_F(ScoringTest, ThePreviewsPriceLastsOnePieceAfterItIsSwitchedOff) {
  game.TogglePreview();
  game.TogglePreview();
  ScoreAt(24);
  ScoreAt(24);
  EXPECT_EQ(game.State.Score, 1 + 2);
}

TEST_F(ScoringTest, TheLevelRisesWithEveryThousandPointsOfThePieces) {
  game.State.Score = 999;
  ScoreAt(23);  // 3 points
  EXPECT_EQ(game.State.Level, 1);
  EXPECT_EQ(m.backend.Tones().front().Hz, 522);
  // A bonus that passes a thousand counts for nothing ...
  game.State.Score = 1990;
  game.ScoreRows(2);  // 10 at level 1
  EXPECT_EQ(game.State.Score, 2000);
  EXPECT_EQ(game.State.Level, 1);
  // ... and the next pieces are measured without it.
  ScoreAt(24);
  // The score is now 2004, but less the bonus of 10 it is 1994, short of 2000.
  EXPECT_EQ(game.State.Level, 1);
  game.State.Score = 2009;
  ScoreAt(24);  // 2013 - 10 passes 2000
  EXPECT_EQ(game.State.Level, 2);
}

TEST_F(ScoringTest, AtLevelNineOnlyTheNoteSounds) {
  game.State.Level = 9;
  game.State.Score = 990;
  // Worth 2 + 18 = 20 points, so 990 becomes 1010 and passes a thousand.
  ScoreAt(24);
  EXPECT_EQ(game.State.Level, 9);
  ASSERT_FALSE(m.backend.Tones().empty());
  EXPECT_EQ(m.backend.Tones().front().Hz, 522);
}

TEST_F(ScoringTest, SeveralRowsAtOnceEarnABonusByLevel) {
  struct Case {
    std::uint8_t level;
    std::uint16_t rows;
    bool preview_used;
    std::uint16_t bonus;
  };
  // The bonuses fit 5 * (level + 1) for each pair of rows: 4 rows make 6 pairs, so level 2 gives 5
  // * 3 * 6 = 90.
  for (const Case c : {Case{0, 1, false, 0}, Case{0, 2, false, 5}, Case{2, 4, false, 90},
                       Case{2, 4, true, 45}, Case{0, 8, false, 140}}) {
    game.State.Level = c.level;
    game.State.PreviewUsed = c.preview_used;
    game.State.Bonus = game.State.Score = 0;
    game.ScoreRows(c.rows);
    EXPECT_EQ(game.State.Bonus, c.bonus) << c.rows;
    EXPECT_EQ(game.State.Score, c.bonus) << c.rows;
  }
}

TEST_F(ScoringTest, PlusRaisesTheLevelAndTheSpeedUpToNine) {
  game.State.Level = 4;
  game.SpeedUp();
  EXPECT_EQ(game.State.Level, 5);
  EXPECT_EQ(m.Screen().timer.TickDivider, 49);
  EXPECT_EQ(testing::ScreenSpan(m.machine, 3, 3, 13), "S-Grad:     5");
  game.State.Level = 9;
  game.SpeedUp();
  EXPECT_EQ(game.State.Level, 9);
}

TEST_F(ScoringTest, StatisticsCountEachKindInItsColour) {
  Put(0, 13, 1, 0);
  game.State.PieceStat[0] = 12345;
  game.ShowPieceStats(0);
  EXPECT_EQ(testing::ScreenSpan(m.machine, 65, 3, 14),
            "   Blau: 12345");  // one column more than the field
  EXPECT_EQ(testing::AttributeAt(m.machine, 74, 3), 0x90);
}

class LevelPromptTest : public GameFixture {};

TEST_F(LevelPromptTest, AnEmptyFieldGivesLevelOneAndEscKeepsTheLevel) {
  m.Toolkit().windows.InitWindows();
  game.State.StartLevel = 4;
  m.backend.Extended(10, keys::scan::kDel);  // empties the field
  m.backend.Char(20, keys::kEnter);
  game.AskLevel();
  EXPECT_EQ(game.State.Level, 1);
  EXPECT_EQ(game.State.StartLevel, 1);
  game.State.Level = 6;
  m.backend.Char(m.backend.NowMs() + 10, '3');
  m.backend.Char(m.backend.NowMs() + 20, 27);
  game.AskLevel();
  // Esc discards the typed 3, and StartLevel takes the current level 6 in place of the 1 left by
  // the first prompt.
  EXPECT_EQ(game.State.Level, 6);
  EXPECT_EQ(game.State.StartLevel, 6);
}

}  // namespace
}  // namespace kamrel::game
