// A build without the desktop window (SDL2's headers were missing): asked
// for one, it says so.
#include "program/entry.h"
#include "program/screen.h"

namespace kamrel::program {

platform::RunEnd RunOnWindow(const game::CommandLine&, platform::ProcessContext,
                             const ScreenLayer&) {
  Say(stderr, "kamrel: ohne Fenster gebaut (SDL2 fehlte)");
  return {.ExitCode = 1};
}

}  // namespace kamrel::program
