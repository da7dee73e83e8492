#include "game/program.h"

#include "game/game.h"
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
  return {.Variables = {"BLINKSWITCH", "CHECKSNOW"}, .Files = {"KAMSCORE.DAT"}};
}

}  // namespace kamrel::game
