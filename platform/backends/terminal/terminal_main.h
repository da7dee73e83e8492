// The program's entry on the terminal: what main() calls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/backends/terminal/terminal_backend.h"
#include "platform/machine/current_process.h"
#include "platform/machine/platform.h"
#include "platform/machine/run_program.h"

namespace kamrel::platform {

// A layer between the platform and the terminal (a recording, a replay, a
// game on two machines): given the terminal backend and the process, the
// backend the platform is to run on; it may change the process first.
// Null: the program does not run, and the run ends with exit code 1.
using TerminalLayer = std::function<PlatformBackend*(TerminalBackend&, ProcessContext&)>;

// `options` as the environment changes them: a non-empty NO_COLOR makes
// the display monochrome, ESCDELAY sets the Esc timeout in milliseconds.
TerminalOptions WithEnvironment(TerminalOptions options);

// Runs `program` on the terminal platform and gives the terminal back. A
// program that returns ends with exit code 0 through the exit procedures,
// like one that halts. A run that a signal ended is the caller's to end
// by it (EndAs), once it has cleared away what the run needed.
RunEnd RunOnTerminal(ProcessContext process, const std::function<void(Platform&)>& program,
                     TerminalOptions options = {}, const TerminalLayer& layer = {});

// RunOnTerminal, then EndAs.
int RunInTerminal(ProcessContext process, const std::function<void(Platform&)>& program,
                  TerminalOptions options = {}, const TerminalLayer& layer = {});

// The same with argv[1..] as the program's parameters.
int RunInTerminal(int argc, char** argv, const std::function<void(Platform&)>& program,
                  TerminalOptions options = {});

}  // namespace kamrel::platform
