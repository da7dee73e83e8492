// Where a way to run puts the program on a machine's screen: the terminal,
// or a desktop window when the command line asks for one.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "game/command_line.h"
#include "platform/backends/terminal/terminal_main.h"
#include "platform/machine/platform_backend.h"
#include "platform/machine/run_program.h"

namespace kamrel::program {

// The process as it was started; with --data-home working in the player's
// own directory, which is made if need be. Nothing when that cannot be.
std::optional<platform::ProcessContext> Process(const game::CommandLine& line);

// The terminal as the command line sets it.
platform::TerminalOptions TerminalOptionsOf(const game::CommandLine& line);

// A layer over the terminal or the window, whichever the program runs in:
// given its backend and the process, the backend the platform is to run
// on; it may change the process first. Null: the program does not run.
using ScreenLayer = std::function<platform::PlatformBackend*(platform::PlatformBackend&,
                                                             platform::ProcessContext&)>;

// The program on the terminal or in a window, through `layer`; `scratch`,
// once the layer has named it, is a directory of the run's own that the
// terminal removes at a crash. A run that a signal ended is the caller's to
// end by it (EndAs).
platform::RunEnd RunOnScreen(const game::CommandLine& line, platform::ProcessContext process,
                             const ScreenLayer& layer, const std::string* scratch = nullptr);

// The program as `line` asks for it in a window, through `layer`; in a
// build without the window, a line that says so and exit code 1.
platform::RunEnd RunOnWindow(const game::CommandLine& line, platform::ProcessContext process,
                             const ScreenLayer& layer);

}  // namespace kamrel::program
