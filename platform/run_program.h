// The top level of every way the program runs (the terminal, the tests, any
// later backend): nothing the program throws gets past it without the exit
// procedures having run.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace kamrel::platform {

// Runs `program` on `machine` to its end and gives the exit code. A program
// that returns ends through the exit procedures with code 0, like one that
// halts. Anything else that escapes it (or an exit procedure) ends as a
// run-time error: the rest of the exit chain runs, one line on standard
// error says what failed, and the exit code is Platform::kFaultExitCode.
int RunProgram(Platform& machine, const std::function<void(Platform&)>& program);

}  // namespace kamrel::platform
