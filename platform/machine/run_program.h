// The top level of every way the program runs (the terminal, the tests, any
// later backend): nothing the program throws gets past it without the exit
// procedures having run.
#pragma once

#include <functional>
#include <optional>

#include "platform/machine/platform.h"

namespace kamrel::platform {

// Runs `body` and gives the exit code once the program has ended in it, or
// nothing when `body` returns without ending it. A halt ends it with its
// code. Anything else that escapes `body` (or an exit procedure) ends it
// as a run-time error: the rest of the exit chain runs, one line on
// standard error says what failed, and the code is Platform::kFaultExitCode.
std::optional<int> RunUntilEnd(Platform& machine, const std::function<void()>& body);

// Runs `program` to its end and gives the exit code; a program that returns
// ends through the exit procedures with code 0, like one that halts.
int RunProgram(Platform& machine, const std::function<void(Platform&)>& program);

}  // namespace kamrel::platform
