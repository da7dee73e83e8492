// The program's entry in a browser page: what main() calls when it is
// built for the web.
#pragma once

#include <functional>

#include "platform/backends/web/web_backend.h"
#include "platform/machine/platform.h"
#include "platform/machine/platform_backend.h"

namespace kamrel::platform {

// A layer between the platform and the page (a replay): given the page's
// backend and the process, the backend the platform is to run on.
using PageLayer = std::function<PlatformBackend&(PlatformBackend&, ProcessContext&)>;

// The process a page runs: no parameters, the environment its address
// gives, its own working directory with the stored files in it.
ProcessContext PageProcess(const PageOptions& options);

// Runs `program` in the page and returns the exit code. A program that
// returns ends with exit code 0 through the exit procedures, like one that
// halts.
int RunInPage(ProcessContext process, const std::function<void(Platform&)>& program,
              const PageOptions& options, const PageLayer& layer = {});

}  // namespace kamrel::platform
