#include "game/program.h"
#include "platform/terminal/terminal_main.h"

int main(int argc, char** argv) {
  return kamrel::platform::RunInTerminal(
      argc, argv, [](kamrel::platform::Platform& machine) { kamrel::game::RunKamrel(machine); });
}
