#include "game/program.h"

#include "game/game.h"
#include "screen/screen_module.h"
#include "toolkit/toolkit_module.h"

namespace kamrel::game {

int RunKamrel(platform::Platform& machine) {
  try {
    screen::ScreenModule screen(machine);
    toolkit::ToolkitModule toolkit(machine, screen);
    Game game(machine, screen, toolkit);
    game.RunGames();
  } catch (const platform::ProgramEnded& ended) {
    return ended.ExitCode;
  }
}

}  // namespace kamrel::game
