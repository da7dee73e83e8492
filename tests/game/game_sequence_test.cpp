#include "tests/game/game_fixture.h"

namespace kamrel::game {
namespace {

using testing::ScreenText;

// The whole sequence of games, from the start-up to the exit code.
class GameSequenceTest : public ::testing::Test {
 protected:
  GameSequenceTest() {
    m.Toolkit();
    m.backend.Char(0, ' ');  // leaves the title
  }

  int Run() {
    return m.Run([&] { m.Game().RunGames(); });
  }
  // Takes the screen as it is at a moment.
  void DumpAt(std::int64_t ms, std::string& dump, bool attributes = false) {
    m.backend.At(ms, [&dump, attributes](platform::Platform& machine) {
      dump = testing::ScreenDump(machine, attributes);
    });
  }
  // Space drops both pieces again and again until the well is full.
  void DropUntilGameOver(std::int64_t from, std::int64_t to) {
    for (std::int64_t t = from; t < to; t += 270) m.backend.Char(t, ' ');
  }

  testing::TestMachine m;
};

TEST_F(GameSequenceTest, AGameEndsWithTheScoreBoxAndTheQuestion) {
  m.backend.Char(10, keys::kEnter);
  // The well is full within seconds; the keys that go on meanwhile are lost
  // in the tune, a key after it ends its wait, and the score box waits for the next.
  DropUntilGameOver(300, 12'000);
  m.backend.Char(20'000, ' ');
  std::string score_box;
  std::string question;
  DumpAt(30'000, score_box, true);
  m.backend.Char(40'000, ' ');
  m.backend.Char(41'000, ' ');         // the Top Twenty
  m.backend.Char(42'000, keys::kEsc);  // no name
  DumpAt(43'000, question, true);
  m.backend.Char(44'000, 'n');
  EXPECT_EQ(Run(), 0);
  testing::ExpectGolden("score_box", score_box);
  testing::ExpectGolden("another_game_question", question);
  EXPECT_GT(m.Game().State.Score, 0);
}

TEST_F(GameSequenceTest, EscEndsTheGameWithoutScoringAndWithoutTheScoreBox) {
  m.backend.Char(10, keys::kEnter);
  m.backend.Char(1'000, keys::kEsc);
  std::string after_tune;
  m.backend.Char(20'000, ' ');
  m.backend.Char(20'500, ' ');  // the Top Twenty
  DumpAt(21'000, after_tune);
  m.backend.Char(22'000, 'n');
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(m.Game().State.Score, 0);
  EXPECT_EQ(after_tune.find("Punkte erreicht"), std::string::npos);
  EXPECT_NE(after_tune.find("Noch ein Spiel"), std::string::npos);
}

// A minute in each wait for a key after a level-9 game, whose tick would
// come 43 times a second: each wait blocks until its key.
class KeyWaitsAfterAGame : public GameSequenceTest {
 protected:
  struct Stage {
    const char* name;
    const char* shows;  // a text on the screen while it waits
    std::uint8_t key;   // what ends it, a minute after the last
  };

  // Runs the stages from `first_ms` on and checks how often each woke in
  // the 57 seconds before its key.
  void ExpectQuiet(std::int64_t first_ms, std::vector<Stage> stages) {
    std::vector<int> waits(stages.size());
    std::vector<std::string> screens(stages.size());
    for (std::size_t i = 0; i < stages.size(); ++i) {
      const std::int64_t key_ms = first_ms + 60'000 * static_cast<std::int64_t>(i);
      m.backend.At(key_ms - 58'000, [&, i](platform::Platform&) { waits[i] = m.backend.Waits(); });
      m.backend.At(key_ms - 1'000, [&, i](platform::Platform& machine) {
        waits[i] = m.backend.Waits() - waits[i];
        screens[i] = testing::ScreenText(machine);
      });
      m.backend.Char(key_ms, stages[i].key);
    }
    EXPECT_EQ(Run(), 0);
    for (std::size_t i = 0; i < stages.size(); ++i) {
      SCOPED_TRACE(stages[i].name);
      EXPECT_NE(screens[i].find(stages[i].shows), std::string::npos) << screens[i];
      // The one wake-up is the look at the screen that ends the minute.
      EXPECT_EQ(waits[i], 1);
    }
  }
};

TEST_F(KeyWaitsAfterAGame, EachSleepsUntilItsKey) {
  m.backend.Char(10, '9');
  m.backend.Char(20, keys::kEnter);
  DropUntilGameOver(300, 12'000);
  // After the last stage: the next game ended at once, and no other.
  m.backend.Char(421'000, keys::kEsc);
  m.backend.Char(440'000, ' ');  // the key after the tune
  m.backend.Char(440'500, ' ');  // the Top Twenty
  m.backend.Char(441'000, 'n');
  ExpectQuiet(120'000, {
                           {"the key after the tune", "S-Grad", ' '},
                           {"the score box", "Punkte erreicht", ' '},
                           {"the Top Twenty", "Top Twenty", ' '},
                           {"the name field", "Ihr Name", keys::kEsc},
                           {"the question box", "Noch ein Spiel", 'j'},
                           {"the next level prompt", "Spielstärke", keys::kEsc},
                       });
}

TEST_F(KeyWaitsAfterAGame, TheHelpWindowSleepsUntilItsKeyToo) {
  m.backend.Char(10, '9');
  m.backend.Char(20, keys::kEnter);
  m.backend.Extended(1'000, keys::scan::kF1);
  m.backend.Char(61'000, keys::kEsc);  // ends the game
  m.backend.Char(80'000, ' ');         // the key after the tune
  m.backend.Char(80'500, ' ');         // the Top Twenty
  m.backend.Char(81'000, keys::kEsc);  // no name
  m.backend.Char(82'000, 'n');
  ExpectQuiet(60'000, {{"the help window", "H I L F E", ' '}});
}

TEST(GameSequenceMouse, AClickInTheWellDoesNotMisplaceTheClickOnNein) {
  testing::TestMachine m(testing::WithMouse());
  m.Toolkit();
  m.backend.Char(0, ' ');  // leaves the title
  m.backend.Char(10, keys::kEnter);
  const auto click = [&](std::int64_t at, int col, int row) {
    m.backend.MouseMove(at, col, row);
    m.backend.MouseButton(at + 10, false, true);
    m.backend.MouseButton(at + 20, false, false);
  };
  click(1'000, 30, 8);  // in the well
  m.backend.Char(2'000, keys::kEsc);
  m.backend.Char(20'000, ' ');
  m.backend.Char(20'500, ' ');  // the Top Twenty
  click(30'000, 48, 14);        // on "Nein"
  EXPECT_EQ(m.Run([&] { m.Game().RunGames(); }), 0);
}

TEST_F(GameSequenceTest, F2AfterTheTuneStartsTheNextGameAtOnce) {
  m.backend.Char(10, keys::kEnter);
  m.backend.Char(1'000, keys::kEsc);
  m.backend.Extended(20'000, keys::scan::kF2);
  std::string next;
  DumpAt(21'000, next);
  m.backend.Char(22'000, keys::kEsc);  // the level prompt, cancelled
  m.backend.Char(23'000, keys::kEsc);  // the game, ended
  m.backend.Char(40'000, ' ');
  m.backend.Char(40'500, ' ');  // the Top Twenty
  m.backend.Char(41'000, 'n');
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(next.find("Ihre Spielstärke [0..9]:"), std::string::npos);
  EXPECT_EQ(next.find("Noch ein Spiel"), std::string::npos);
}

TEST_F(GameSequenceTest, ADropEndedByEscCostsTheNextGameNoPoints) {
  // Every piece is a Blau: both first pieces of a game reach the floor in
  // the same gravity step, worth 2 points each.
  m.machine.Random().SetDrawSource([](std::uint16_t) { return 0; });
  m.backend.Char(10, keys::kEnter);
  m.backend.Char(1'000, 'f');  // lands, and Esc follows in the same step
  m.backend.Char(1'001, keys::kEsc);
  m.backend.Extended(20'000, keys::scan::kF2);
  m.backend.Char(21'000, keys::kEnter);
  std::uint16_t score = 0;
  std::string panel;
  m.backend.At(30'000, [&](platform::Platform& machine) {
    score = m.Game().State.Score;
    panel = testing::ScreenSpan(machine, 3, 5, 13);
  });
  m.backend.Char(31'000, keys::kEsc);
  m.backend.Char(50'000, ' ');
  m.backend.Char(50'500, ' ');         // the Top Twenty
  m.backend.Char(50'700, keys::kEsc);  // no name for the four points
  m.backend.Char(51'000, 'n');
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(score, 4);
  EXPECT_EQ(panel, "Punkte:     4");
}

TEST_F(GameSequenceTest, KeysDuringTheEndSoundAreDiscarded) {
  m.backend.Char(10, keys::kEnter);
  m.backend.Char(1'000, keys::kEsc);
  m.backend.Char(1'300, 'x');  // during the end sound
  m.backend.Char(1'500, 'y');
  m.backend.Char(20'000, ' ');  // the key after the tune
  m.backend.Char(20'500, ' ');  // the Top Twenty
  m.backend.Char(21'000, 'n');
  EXPECT_EQ(Run(), 0);
  // The tune began only after a further 100 ms without keys.
  const auto& tones = m.backend.Tones();
  const auto sweep_end =
      std::find_if(tones.begin(), tones.end(), [](const auto& t) { return t.Hz == 2; }) + 1;
  ASSERT_LT(sweep_end, tones.end());
  const auto first_note =
      std::find_if(sweep_end, tones.end(), [](const auto& t) { return t.Hz > 0; });
  ASSERT_NE(first_note, tones.end());
  EXPECT_EQ(first_note->AtMs - sweep_end->AtMs, 100);
}

TEST_F(GameSequenceTest, TheEndSoundSweepsDownFrom750Hz) {
  m.backend.Char(10, keys::kEnter);
  m.backend.Char(1'000, keys::kEsc);
  m.backend.Char(20'000, ' ');
  m.backend.Char(20'500, ' ');  // the Top Twenty
  m.backend.Char(21'000, 'n');
  EXPECT_EQ(Run(), 0);
  const auto& tones = m.backend.Tones();
  const auto sweep =
      std::find_if(tones.begin(), tones.end(), [](const auto& t) { return t.Hz == 750; });
  ASSERT_NE(sweep, tones.end());
  ASSERT_GT(tones.end() - sweep, 749);
  EXPECT_EQ((sweep + 748)->Hz, 2);
  EXPECT_EQ((sweep + 749)->Hz, 0);
  EXPECT_EQ((sweep + 749)->AtMs - sweep->AtMs, 848);  // 749 steps of 1 ms, 100 ms on the last
}

TEST_F(GameSequenceTest, CtrlBreakDuringPlayAbortsWithTheGamesName) {
  m.backend.Char(10, keys::kEnter);
  m.backend.Break(2'000);
  EXPECT_EQ(Run(), 255);
  EXPECT_NE(m.backend.LastPage().size(), 0u);
  EXPECT_NE(testing::ScreenRow(m.machine, 13).find("program Kamrel aborted"), std::string::npos);
}

TEST(GameScreen, AfterAFewMovesOfBothPieces) {
  testing::TestMachine m;
  m.Toolkit();
  m.backend.Char(0, ' ');  // leaves the title
  m.backend.Char(10, keys::kEnter);
  const std::string keys = "wpeo";
  for (std::size_t i = 0; i < keys.size(); ++i) m.backend.Char(100 + 300 * i, keys[i]);
  m.backend.Char(1'400, 'f');
  std::string dump;
  m.backend.At(1'900,
               [&](platform::Platform& machine) { dump = testing::ScreenDump(machine, true); });
  m.backend.Char(2'000, keys::kEsc);
  m.backend.Char(20'000, ' ');
  m.backend.Char(20'500, ' ');         // the Top Twenty
  m.backend.Char(20'700, keys::kEsc);  // no name
  m.backend.Char(21'000, 'n');
  EXPECT_EQ(m.Run([&] { m.Game().RunGames(); }), 0);
  testing::ExpectGolden("game_after_moves", dump);
}

}  // namespace
}  // namespace kamrel::game
