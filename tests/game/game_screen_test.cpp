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
  static platform::HeadlessBackend::Options Monochrome() {
    platform::HeadlessBackend::Options options;
    options.Display = {platform::Adapter::Mda, 7, 80, 25};
    return options;
  }
  MonochromeGame() : GameFixture(Monochrome()) {}
};

TEST_F(MonochromeGame, EmptyGameScreenInMonochrome) {
  StartGame(0);
  testing::ExpectGolden("game_screen_mono", testing::ScreenDump(m.machine, true));
  ExpectWellAgrees();
}

}  // namespace
}  // namespace kamrel::game
