#include "game/program.h"

#include <string>

#include "game/game.h"
#include "game/high_score_table.h"
#include "screen/display.h"
#include "screen/screen_module.h"
#include "toolkit/toolkit_module.h"

namespace kamrel::game {

void RunKamrel(platform::Platform& machine) {
  screen::ScreenModule screen(machine);
  toolkit::ToolkitModule toolkit(machine, screen);
  Game game(machine, screen, toolkit);
  game.RunGames();
}

platform::RecordingScope RecordingScope() {
  return {.Variables = {std::string(screen::kBlinkSwitchVariable),
                        std::string(screen::kCheckSnowVariable)},
          .Files = {std::string(kHighScoreFile)}};
}

}  // namespace kamrel::game
