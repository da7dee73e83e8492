// The program's entry in a window of its own: what main() calls for
// "kamrel --window".
#pragma once

#include <functional>

#include "platform/backends/desktop/window_backend.h"
#include "platform/machine/platform.h"
#include "platform/machine/run_program.h"

namespace kamrel::platform {

// A layer between the platform and the window (the tests keep each page in
// a file, a game on two machines): given the window backend and the
// process, the backend the platform is to run on; it may change the process
// first. Null: the program does not run, and the run ends with exit code 1.
using WindowLayer = std::function<PlatformBackend*(WindowBackend&, ProcessContext&)>;

// Runs `program` in a window and tells how it ended: exit code 1 with a
// German line on standard error when the fonts lack a character or there
// is no display. A program that returns ends with exit code 0 through the
// exit procedures, like one that halts. A run that a signal ended is the
// caller's to end by it (EndAs), once it has cleared away what the run
// needed; the window is closed by then.
RunEnd RunOnWindow(ProcessContext process, const std::function<void(Platform&)>& program,
                   const WindowOptions& options = {}, const WindowLayer& layer = {});

// RunOnWindow, then EndAs.
int RunInWindow(ProcessContext process, const std::function<void(Platform&)>& program,
                const WindowOptions& options = {}, const WindowLayer& layer = {});

}  // namespace kamrel::platform
