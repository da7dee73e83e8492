// The desktop window, in a build that has it.
#include <utility>

#include "platform/backends/desktop/window_main.h"
#include "program/entry.h"
#include "program/screen.h"

namespace kamrel::program {

platform::RunEnd RunOnWindow(const game::CommandLine& line, platform::ProcessContext process,
                             const ScreenLayer& layer) {
  return platform::RunOnWindow(
      std::move(process), ProgramFor(line), {},
      [&](platform::WindowBackend& window, platform::ProcessContext& context) {
        return layer(window, context);
      });
}

}  // namespace kamrel::program
