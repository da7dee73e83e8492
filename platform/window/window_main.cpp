#include "platform/window/window_main.h"

#include <cstdio>

#include "platform/run_program.h"

namespace kamrel::platform {

int RunInWindow(ProcessContext process, const std::function<void(Platform&)>& program,
                const WindowOptions& options, const BackendLayer& layer) {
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
  PlatformBackend* runs_on = layer ? layer(*backend, process) : backend.get();
  if (runs_on == nullptr) return 1;
  Platform platform(*runs_on, std::move(process));
  return RunProgram(platform, program);
}

}  // namespace kamrel::platform
