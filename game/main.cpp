#include <cstdio>
#include <string_view>

#include "game/program.h"
#include "platform/terminal/terminal_main.h"
#ifdef KAMREL_HAVE_WINDOW
#include "platform/window/window_main.h"
#endif

int main(int argc, char** argv) {
  const auto program = [](kamrel::platform::Platform& machine) {
    kamrel::game::RunKamrel(machine);
  };
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--window") {
#ifdef KAMREL_HAVE_WINDOW
      return kamrel::platform::RunInWindow(argc, argv, program);
#else
      std::fputs("kamrel: ohne Fenster gebaut (SDL2 fehlte)\n", stderr);
      return 1;
#endif
    }
  }
  return kamrel::platform::RunInTerminal(argc, argv, program);
}
