/*
 * Prepares the process a run starts with and puts the program on the terminal or in a window.
 * Process comes first and may give nothing, in which case the run must not start; the layer then
 * decides which backend the program gets.
 */
#include "program/screen.h"

#include <cstdlib>
#include <utility>

#include "platform/host/data_home.h"
#include "platform/machine/current_process.h"
#include "program/entry.h"
#include "program/ways.h"

namespace kamrel::program {

std::optional<platform::ProcessContext> Process(const game::CommandLine& line) {
  platform::ProcessContext process = platform::CurrentProcess(line.ProgramArguments);
  if (!line.DataHome) return process;
  std::string error;
  process.WorkingDirectory =
      platform::MakeDataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), error);
  // An empty directory means failure. The reason is told here, so a caller only has to return its
  // exit code.
  if (process.WorkingDirectory.empty()) {
    Say(stderr, error);
    return std::nullopt;
  }
  return process;
}

platform::TerminalOptions TerminalOptionsOf(const game::CommandLine& line) {
  platform::TerminalOptions options;
  options.Monochrome = line.Monochrome;
  return options;
}

platform::RunEnd RunOnScreen(const game::CommandLine& line, platform::ProcessContext process,
                             const ScreenLayer& layer, const std::string* scratch) {
  if (line.Window) return RunOnWindow(line, std::move(process), layer);
  return platform::RunOnTerminal(
      std::move(process), ProgramFor(line), TerminalOptionsOf(line),
      [&](platform::TerminalBackend& terminal, platform::ProcessContext& context) {
        // The layer goes first, since it is what fills `scratch`. If it gives up before that, the
        // string is still empty and the terminal is told of no directory.
        platform::PlatformBackend* runs_on = layer(terminal, context);
        if (scratch != nullptr && !scratch->empty()) terminal.SetScratchDirectory(*scratch);
        return runs_on;
      });
}

int PlayInWindow(const game::CommandLine& line) {
  std::optional<platform::ProcessContext> process = Process(line);
  if (!process) return 1;
  // The layer hands back the window itself, so nothing stands between it and the program.
  return platform::EndAs(RunOnWindow(
      line, std::move(*process),
      [](platform::PlatformBackend& window, platform::ProcessContext&) { return &window; }));
}

}  // namespace kamrel::program
