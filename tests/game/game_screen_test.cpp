#include "tests/game/game_fixture.h"

namespace kamrel::game {
namespace {

TEST_F(GameFixture, EmptyGameScreenInColour) {
  StartGame(0);
  testing::ExpectGolden("game_screen_colour", testing::ScreenDump(m.machine, true));
  ExpectWellAgrees();
}

class MonochromeGame : public GameFixture {
 protected:
  MonochromeGame() : GameFixture(testing::Monochrome()) {}
};

TEST_F(MonochromeGame, EmptyGameScreenInMonochrome) {
  StartGame(0);
  testing::ExpectGolden("game_screen_mono", testing::ScreenDump(m.machine, true));
  ExpectWellAgrees();
}

}  // namespace
}  // namespace kamrel::game
