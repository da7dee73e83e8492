// The program's entry on the terminal: what main() calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/current_process.h"
#include "platform/platform.h"
#include "platform/run_program.h"
#include "platform/terminal/terminal_backend.h"

namespace kamrel::platform {

// `options` as the environment changes them: a non-empty NO_COLOR makes
// the display monochrome, ESCDELAY sets the Esc timeout in milliseconds.
TerminalOptions WithEnvironment(TerminalOptions options);

// Runs `program` on the terminal platform, through `layer` where there is
// one, and returns the exit code: 1 when the layer would not run it. A
// program that returns ends with exit code 0 through the exit procedures,
// like one that halts.
int RunInTerminal(ProcessContext process, const std::function<void(Platform&)>& program,
                  TerminalOptions options = {}, const BackendLayer& layer = {});

// The same with argv[1..] as the program's parameters.
int RunInTerminal(int argc, char** argv, const std::function<void(Platform&)>& program,
                  TerminalOptions options = {});

}  // namespace kamrel::platform
