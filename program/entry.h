// What every way to run shares: the program itself, the lines it says on
// standard error, and the recorded game to replay.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "game/command_line.h"
#include "platform/machine/platform.h"
#include "platform/recording/recorded_game.h"
#include "platform/recording/replay_backend.h"

namespace kamrel::program {

// The game, as each way runs it on its machine.
void Program(platform::Platform& machine);
// The game with the computer partner that `partner` names ("left",
// "right", "both") at its keyboard, or alone; `host`: on the host of a
// game on two machines. A replay has the partner's keys recorded and runs
// without it.
std::function<void(platform::Platform&)> ProgramWith(std::string_view partner, bool host);
// The same, as the command line asks for it.
std::function<void(platform::Platform&)> ProgramFor(const game::CommandLine& line);

// One line.
void Say(std::FILE* stream, std::string_view text);

// Reads the recording in `file` and makes the replay's directory with the
// files it carries; says why not, naming the recording `name`, and gives
// the exit code, where it cannot.
std::optional<int> OpenRecording(const std::string& file, const std::string& name,
                                 platform::RecordingReader& reader,
                                 platform::ReplayDirectory& directory);

// What the player is told after a replay that did not go as recorded.
void SayHowTheReplayEnded(const platform::ReplayBackend& replay,
                          const platform::RecordingHeader& header, const std::string& file);

}  // namespace kamrel::program
