#include "platform/backends/desktop/window_main.h"

#include <cstdio>

#include "platform/host/process_signals.h"
#include "platform/machine/run_program.h"

namespace kamrel::platform {

int RunInWindow(ProcessContext process, const std::function<void(Platform&)>& program,
                const WindowOptions& options, const WindowLayer& layer) {
  std::string error;
  const std::optional<VgaFont> font = LoadVgaFont(options.Fonts, error);
  if (!font) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<WindowBackend> backend = WindowBackend::Open(*font, options, error);
  if (!backend) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  int exit_code = 1;
  if (PlatformBackend* runs_on = layer ? layer(*backend, process) : backend.get()) {
    Platform platform(*runs_on, std::move(process));
    exit_code = RunProgram(platform, program);
  }
  const int signal = backend->EndingSignal();
  backend.reset();
  if (signal != 0) EndBySignal(signal);
  return exit_code;
}

}  // namespace kamrel::platform
