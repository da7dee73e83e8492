// The frame around the run: Ctrl-Break caught and turned into an orderly
// abort with a message, the end on an internal fault, and the one routine
// through which every ending passes, which puts the machine back first.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/source_location.h"
#include "platform/machine/platform.h"
#include "screen/screen_module.h"

namespace kamrel::windows {

class TextWriter;
class WindowStack;

class ProgramControl final : public platform::InterruptHandler {
 public:
  // `writer` and `windows` are only bound here; they are used once the
  // module is running.
  ProgramControl(platform::Platform& machine, screen::ScreenModule& screen, TextWriter& writer,
                 WindowStack& windows);

  // Puts WindowsExitProc at the head of the exit chain.
  void InstallExitProc();
  // Saves the break vector found and installs BreakHandler.
  void InstallBreakHandler();

  void BreakOff();
  void BreakOn();
  void BreakHandler();
  void CheckAbort();
  [[noreturn]] void AbortProgram(std::string_view name);
  // Ends the program with "NIL-Pointer-Zugriff" and the place of the check when `p` is null.
  void CheckPointer(const void* p, SourceLocation location = SourceLocation::current());
  [[noreturn]] void FatalAt(std::string_view message, std::string_view location);
  [[noreturn]] void Terminate(std::uint16_t code);
  void WindowsExitProc();

  std::uint8_t BreakPressed = 0;

  // ---- InterruptHandler: the break interrupt ----
  void Interrupt() override { BreakHandler(); }

 private:
  platform::Platform& machine_;
  screen::ScreenModule& screen_;
  TextWriter& writer_;
  WindowStack& windows_;
  // The runtime's break handler, found at start-up and put back at the end.
  platform::InterruptHandler* old_break_vector_ = nullptr;
  platform::ExitProcedure saved_exit_proc_;
};

}  // namespace kamrel::windows
