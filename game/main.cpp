#include "game/program.h"
#include "platform/headless_backend.h"

int main() {
  kamrel::platform::HeadlessBackend backend;
  kamrel::platform::Platform machine(backend, {});
  return kamrel::game::RunKamrel(machine);
}
