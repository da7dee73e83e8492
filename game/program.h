// The whole program on a platform: the modules started in their order and
// the sequence of games. It ends only through the platform's Halt, which
// throws ProgramEnded with the exit code once the exit procedures have run.
#pragma once

#include "platform/platform.h"

namespace kamrel::game {

[[noreturn]] void RunKamrel(platform::Platform& machine);

}  // namespace kamrel::game
