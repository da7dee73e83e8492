#include "platform/terminal/terminal_main.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/current_process.h"
#include "platform/run_program.h"
#include "platform/terminal/terminal_signals.h"

namespace kamrel::platform {

TerminalOptions WithEnvironment(TerminalOptions options) {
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
  return options;
}

int RunInTerminal(ProcessContext process, const std::function<void(Platform&)>& program,
                  TerminalOptions options, const BackendLayer& layer) {
  std::string error;
  std::unique_ptr<TerminalBackend> backend = TerminalBackend::Open(WithEnvironment(options), error);
  if (!backend) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  int exit_code = 1;
  if (PlatformBackend* runs_on = layer ? layer(*backend, process) : backend.get()) {
    Platform platform(*runs_on, std::move(process));
    exit_code = RunProgram(platform, program);
  }
  // Ended by SIGTERM or SIGHUP: once the exit procedures have run and the
  // terminal is given back, by that signal, so that the shell can tell.
  const int signal = backend->EndingSignal();
  backend.reset();
  if (signal != 0) TerminalSignals::EndBy(signal);
  return exit_code;
}

int RunInTerminal(int argc, char** argv, const std::function<void(Platform&)>& program,
                  TerminalOptions options) {
  return RunInTerminal(CurrentProcess({argv + std::min(argc, 1), argv + argc}), program, options);
}

}  // namespace kamrel::platform
