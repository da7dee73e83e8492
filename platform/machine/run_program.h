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

// How a run on the terminal or in a window ended: its exit code, and the
// signal (SIGTERM or SIGHUP) that ended it from outside, 0 for none.
struct RunEnd {
  int ExitCode = 0;
  int Signal = 0;
};

// The exit code of `end`; a run that a signal ended ends the process by
// it. The caller first clears away what the run needed: nothing runs after.
int EndAs(const RunEnd& end);

}  // namespace kamrel::platform
