// The program's entry in a window of its own: what main() calls for
// "kamrel --window".
#pragma once

#include <functional>

#include "platform/platform.h"
#include "platform/run_program.h"
#include "platform/window/window_backend.h"

namespace kamrel::platform {

// Runs `program` in a window, through `layer` where there is one, and
// returns the exit code: 1 with a German line on standard error when the
// fonts lack a character or there is no display, 1 when the layer would
// not run it. A program that returns ends with exit code 0 through the
// exit procedures, like one that halts.
int RunInWindow(ProcessContext process, const std::function<void(Platform&)>& program,
                const WindowOptions& options = {}, const BackendLayer& layer = {});

}  // namespace kamrel::platform
