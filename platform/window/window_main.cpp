#include "platform/window/window_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace kamrel::platform {

int RunInWindow(int argc, char** argv, const std::function<void(Platform&)>& program,
                const WindowOptions& options) {
  ProcessContext context;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--window") context.Arguments.emplace_back(argv[i]);
  }
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    context.Environment.emplace_back(*entry);
  }
  if (char* cwd = getcwd(nullptr, 0)) {
    context.WorkingDirectory = cwd;
    std::free(cwd);
  }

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
  Platform platform(*backend, std::move(context));
  try {
    program(platform);
    platform.Halt(0);
  } catch (const ProgramEnded& ended) {
    return ended.ExitCode;
  }
}

}  // namespace kamrel::platform
