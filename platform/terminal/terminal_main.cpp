#include "platform/terminal/terminal_main.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/data_directories.h"
#include "platform/run_program.h"

extern char** environ;

namespace kamrel::platform {

int RunInTerminal(int argc, char** argv, const std::function<void(Platform&)>& program,
                  TerminalOptions options) {
  ProcessContext context;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--mono") {
      options.Monochrome = true;
    } else {
      context.Arguments.emplace_back(argv[i]);
    }
  }
  if (const char* no_color = std::getenv("NO_COLOR"); no_color != nullptr && *no_color != 0) {
    options.Monochrome = true;
  }
  if (const char* delay = std::getenv("ESCDELAY"); delay != nullptr) {
    const std::string_view text(delay);
    int ms = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (error == std::errc() && end == text.data() + text.size() && ms >= 1 && ms <= 5000) {
      options.EscTimeoutMs = ms;
    }
  }
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    context.Environment.emplace_back(*entry);
  }
  if (char* cwd = getcwd(nullptr, 0)) {
    context.WorkingDirectory = cwd;
    std::free(cwd);
  }
  context.DataDirectories = InstalledDataDirectories();

  std::string error;
  std::unique_ptr<TerminalBackend> backend = TerminalBackend::Open(options, error);
  if (!backend) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  Platform platform(*backend, std::move(context));
  return RunProgram(platform, program);
}

}  // namespace kamrel::platform
