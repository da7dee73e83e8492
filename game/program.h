// The whole program on a platform: the modules started in their order and
// the sequence of games. It ends only through the platform's Halt, which
// throws ProgramEnded with the exit code once the exit procedures have run.
#pragma once

#include "platform/machine/platform.h"
#include "platform/recording/recorded_game.h"

namespace kamrel::game {

[[noreturn]] void RunKamrel(platform::Platform& machine);

// What a recorded game carries besides its inputs: the environment
// variables that shape the screen, and the high-score file whose entries
// the games are measured against.
platform::RecordingScope RecordingScope();

}  // namespace kamrel::game
