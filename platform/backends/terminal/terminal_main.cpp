/*
 * Both RunInTerminal forms lead to RunOnTerminal, which opens the backend with the environment's
 * changes applied, lets an optional layer stand in for it, and runs the program in a Platform
 * built on the result. A failed Open and a layer's null both come out as exit code 1. The backend
 * outlives the Platform, so the signal that ended the run can still be read from it.
 */
#include "platform/backends/terminal/terminal_main.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/machine/current_process.h"
#include "platform/machine/run_program.h"

namespace kamrel::platform {

TerminalOptions WithEnvironment(TerminalOptions options) {
  if (const char* no_color = std::getenv("NO_COLOR"); no_color != nullptr && *no_color != 0) {
    options.Monochrome = true;
  }
  if (const char* delay = std::getenv("ESCDELAY"); delay != nullptr) {
    const std::string_view text(delay);
    int ms = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // The whole text must be a number from 1 to 5000: "25" is taken, while "25ms", "0" or an empty
    // value leave the caller's timeout alone.
    if (error == std::errc() && end == text.data() + text.size() && ms >= 1 && ms <= 5000) {
      options.EscTimeoutMs = ms;
    }
  }
  return options;
}

RunEnd RunOnTerminal(ProcessContext process, const std::function<void(Platform&)>& program,
                     TerminalOptions options, const TerminalLayer& layer) {
  std::string error;
  std::unique_ptr<TerminalBackend> backend = TerminalBackend::Open(WithEnvironment(options), error);
  if (!backend) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return {.ExitCode = 1};
  }
  RunEnd end{.ExitCode = 1};
  if (PlatformBackend* runs_on = layer ? layer(*backend, process) : backend.get()) {
    Platform platform(*runs_on, std::move(process));
    end.ExitCode = RunProgram(platform, program);
  }
  end.Signal = backend->EndingSignal();
  return end;
}

int RunInTerminal(ProcessContext process, const std::function<void(Platform&)>& program,
                  TerminalOptions options, const TerminalLayer& layer) {
  return EndAs(RunOnTerminal(std::move(process), program, options, layer));
}

int RunInTerminal(int argc, char** argv, const std::function<void(Platform&)>& program,
                  TerminalOptions options) {
  // With argc 0 this range is empty rather than starting past the end of argv.
  return RunInTerminal(CurrentProcess({argv + std::min(argc, 1), argv + argc}), program, options);
}

}  // namespace kamrel::platform
