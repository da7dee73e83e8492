/*
 * Sets up font, window backend and optional layer in that order, runs the program on the result
 * and reads the ending signal last, while the backend still exists.
 */
#include "platform/backends/desktop/window_main.h"

#include <cstdio>

#include "platform/machine/run_program.h"

namespace kamrel::platform {

RunEnd RunOnWindow(ProcessContext process, const std::function<void(Platform&)>& program,
                   const WindowOptions& options, const WindowLayer& layer) {
  std::string error;
  const std::optional<VgaFont> font = LoadVgaFont(options.Fonts, error);
  if (!font) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return {.ExitCode = 1};
  }
  std::unique_ptr<WindowBackend> backend = WindowBackend::Open(*font, options, error);
  if (!backend) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return {.ExitCode = 1};
  }
  RunEnd end{.ExitCode = 1};
  // The Platform lives only inside this block, so it is gone before the backend it refers to and
  // before the signal is read. `process` is moved only after the layer has had it by reference.
  if (PlatformBackend* runs_on = layer ? layer(*backend, process) : backend.get()) {
    Platform platform(*runs_on, std::move(process));
    end.ExitCode = RunProgram(platform, program);
  }
  end.Signal = backend->EndingSignal();
  return end;
}

int RunInWindow(ProcessContext process, const std::function<void(Platform&)>& program,
                const WindowOptions& options, const WindowLayer& layer) {
  return EndAs(RunOnWindow(std::move(process), program, options, layer));
}

}  // namespace kamrel::platform
