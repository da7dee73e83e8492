#include "tests/game/game_fixture.h"

namespace kamrel::game {
namespace {

class HelpTest : public GameFixture {
 protected:
  void KeyAt(std::int64_t ms, std::uint8_t key) { m.backend.Char(start_ms + ms, key); }
  void At(std::int64_t ms, std::function<void()> look) {
    m.backend.At(start_ms + ms, [look](platform::Platform&) { look(); });
  }
};

TEST_F(HelpTest, TheWindowOverTheGameScreenGivesEverythingBack) {
  StartGame();
  const std::string before = testing::ScreenDump(m.machine, true);
  const screen::ScreenInfo info = m.Screen().info;
  std::string shown;
  std::string spilled;
  At(50, [&] {
    shown = testing::ScreenDump(m.machine, true);
    // Every line stays on its row, clear of the frame on both sides.
    const windows::WindowRec& help = *m.Toolkit().windows.TopWindow;
    for (int row = help.Y1; row <= help.Y2; ++row) {
      for (int col : {int{help.X1}, int{help.X2}}) {
        if (testing::CharAt(m.machine, col, row) != ' ')
          spilled += testing::ScreenRow(m.machine, row);
      }
    }
  });
  KeyAt(100, 'x');
  game.ShowHelp();
  testing::ExpectGolden("help_over_game", shown);
  EXPECT_EQ(spilled, "");
  EXPECT_EQ(testing::ScreenDump(m.machine, true), before);
  EXPECT_EQ(m.Screen().info.WinLeft, info.WinLeft);
  EXPECT_EQ(m.Screen().info.WinRight, info.WinRight);
  EXPECT_EQ(m.Screen().info.CurAttr, info.CurAttr);
  EXPECT_FALSE(m.machine.BreakCheck);
  EXPECT_FALSE(m.machine.KeyWaiting());
}

TEST_F(HelpTest, F1StopsTheGameAndTheTicksMeanwhileAreNotCaughtUp) {
  StartGame();
  m.backend.Extended(start_ms + 100, keys::scan::kF1);  // taken in after the tick at 130 ms
  std::vector<int> rows;
  const auto row_at = [&](std::int64_t ms) {
    At(ms, [&] { rows.push_back(game.State.Slots[0].Row); });
  };
  row_at(140);
  row_at(5'000);
  KeyAt(5'100, 'x');  // closes the help
  row_at(5'400);
  KeyAt(5'500, keys::kEsc);
  game.PlayTurn();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], rows[0]) << "the game stood still";
  // At level 0 a row takes 260 ms: two rows at most, not the twenty of the ticks missed.
  EXPECT_LE(rows[2] - rows[1], 2);
  EXPECT_GE(rows[2] - rows[1], 1);
}

TEST_F(HelpTest, CtrlBreakWhileTheHelpIsOpenEndsTheProgram) {
  StartGame();
  m.backend.Extended(start_ms + 100, keys::scan::kF1);
  m.backend.Break(start_ms + 1'000);
  EXPECT_EQ(m.Run([&] { game.PlayTurn(); }), 255);
  EXPECT_EQ(m.backend.NowMs(), start_ms + 1'000);
  EXPECT_NE(testing::ScreenRow(m.machine, 13).find("program aborted"), std::string::npos);
}

}  // namespace
}  // namespace kamrel::game
