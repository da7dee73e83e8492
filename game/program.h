// The whole program on a platform: the modules started in their order,
// the sequence of games, and the exit code it ended with.
#pragma once

#include "platform/platform.h"

namespace kamrel::game {

int RunKamrel(platform::Platform& machine);

}  // namespace kamrel::game
