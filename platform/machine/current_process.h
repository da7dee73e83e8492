// The process as it was started, for whichever backend runs the program.
#pragma once

#include <string>
#include <vector>

#include "platform/machine/platform.h"

namespace kamrel::platform {

// `arguments` as the program's parameters, the environment, the current
// directory and the directories of the data installed with the program.
ProcessContext CurrentProcess(std::vector<std::string> arguments);

}  // namespace kamrel::platform
