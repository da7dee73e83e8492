#include "platform/machine/run_program.h"

#include <cstdio>
#include <exception>
#include <string>

#include "platform/host/process_signals.h"

namespace kamrel::platform {

std::optional<int> RunUntilEnd(Platform& machine, const std::function<void()>& body) {
  std::string fault;
  try {
    body();
    return std::nullopt;
  } catch (const ProgramEnded& ended) {
    return ended.ExitCode;
  } catch (const std::exception& error) {
    fault = error.what();
  } catch (...) {
    fault = "unbekannte Ausnahme";
  }
  int code = Platform::kFaultExitCode;
  // Each pass runs what is left of the exit chain; a procedure that fails in
  // its turn leaves the older ones to the next pass.
  for (;;) {
    const bool chain_left = static_cast<bool>(machine.ExitProc);
    try {
      machine.HaltAfterFault();
    } catch (const ProgramEnded& ended) {
      code = ended.ExitCode;
      break;
    } catch (...) {
      if (!chain_left) break;
    }
  }
  // The terminal is the user's again: the line stays readable.
  std::fprintf(stderr, "Interner Fehler: %s\n", fault.c_str());
  return code;
}

int RunProgram(Platform& machine, const std::function<void(Platform&)>& program) {
  return *RunUntilEnd(machine, [&] {
    program(machine);
    machine.Halt(0);
  });
}

int EndAs(const RunEnd& end) {
  // Ended by SIGTERM or SIGHUP: once the exit procedures have run and the
  // screen is given back, by that signal, so that the shell can tell.
  if (end.Signal != 0) EndBySignal(end.Signal);
  return end.ExitCode;
}

}  // namespace kamrel::platform
