// The program's entry in a browser page: what main() calls when it is
// built for the web.
#pragma once

#include <functional>

#include "platform/backends/web/web_backend.h"
#include "platform/machine/platform.h"
#include "platform/machine/platform_backend.h"

namespace kamrel::platform {

// A layer between the platform and the page (a replay, a game on two
// machines): given the page's backend and the process, the backend the
// platform is to run on; null where the program cannot run.
using PageLayer = std::function<PlatformBackend*(PlatformBackend&, ProcessContext&)>;

// The process a page runs: no parameters, the environment its address
// gives, its own working directory with the stored files in it.
ProcessContext PageProcess(const PageOptions& options);

// Runs `program` in the page and returns the exit code. A program that
// returns ends with exit code 0 through the exit procedures, like one that
// halts. Where the layer gives no backend the page ends unrun with exit
// code 1 (EndPageUnrun), with what the layer said.
int RunInPage(ProcessContext process, const std::function<void(Platform&)>& program,
              const PageOptions& options, const PageLayer& layer = {});

// For a program that refused to run (a recording it could not open): the
// page's end, with what it said, and a new start without the recording.
// Gives `exit_code`.
int EndPageUnrun(int exit_code);

}  // namespace kamrel::platform
