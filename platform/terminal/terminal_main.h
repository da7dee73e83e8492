// The program's entry on the terminal: what main() calls.
#pragma once

#include <functional>

#include "platform/platform.h"
#include "platform/terminal/terminal_backend.h"

namespace kamrel::platform {

// Runs `program` on the terminal platform and returns the exit code.
// "--mono" (taken out of the arguments the program sees) or a non-empty
// NO_COLOR makes the display monochrome; ESCDELAY sets the Esc timeout in
// milliseconds. A program that returns ends with exit code 0 through the
// exit procedures, like one that halts.
int RunInTerminal(int argc, char** argv, const std::function<void(Platform&)>& program,
                  TerminalOptions options = {});

}  // namespace kamrel::platform
