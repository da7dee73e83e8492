/*
 * Brings the program to an end in an orderly way, whether by Ctrl-Break, a fatal error or the
 * machine's exit procedure. The break handler only sets a flag; CheckAbort acts on it where the
 * program calls it. The ways out meet in Terminate, which puts back the saved exit procedure and
 * break vector, tidies the screen and halts. InstallExitProc must therefore have run first, or
 * there is no saved procedure to put back.
 */
#include "windows/program_control.h"

#include <algorithm>

#include "base/cp437.h"
#include "platform/host/paths.h"
#include "screen/formatting.h"
#include "windows/text_writer.h"
#include "windows/window_stack.h"

namespace kamrel::windows {

using namespace kamrel::literals;

ProgramControl::ProgramControl(platform::Platform& machine, screen::ScreenModule& screen,
                               TextWriter& writer, WindowStack& windows)
    : machine_(machine), screen_(screen), writer_(writer), windows_(windows) {}

// Call it once: a second call would save this object's own procedure as the earlier one. The
// procedure holds `this`, so the object must live as long as it is installed.
void ProgramControl::InstallExitProc() {
  saved_exit_proc_ = std::move(machine_.ExitProc);
  machine_.ExitProc = [this] { WindowsExitProc(); };
}

void ProgramControl::InstallBreakHandler() {
  old_break_vector_ = machine_.BreakVector();
  machine_.SetBreakVector(this);
}

void ProgramControl::BreakOff() {
  machine_.DosBreakCheck = false;
  machine_.BreakCheck = false;
  // A key pressed earlier is forgotten, so it does not abort the program once checking is on
  // again.
  BreakPressed = 0;
}

void ProgramControl::BreakOn() {
  machine_.DosBreakCheck = true;
  machine_.BreakCheck = true;
}

void ProgramControl::BreakHandler() {
  // With checking off the key is swallowed: not even the runtime sees it.
  if (!machine_.BreakCheck) return;
  BreakPressed = 1;
  if (old_break_vector_ != nullptr) old_break_vector_->Interrupt();
}

// The flag is cleared before acting, so one key press leads to one abort. The empty name gives
// "program aborted".
void ProgramControl::CheckAbort() {
  if (!BreakPressed) return;
  BreakPressed = 0;
  AbortProgram({});
}

void ProgramControl::AbortProgram(std::string_view name) {
  BreakPressed = 0;  // the abort's own output must not start a second one
  String255 text("program "_cp);
  text.Append(name);
  if (!name.empty()) text.Append(' ');
  text.Append("aborted"_cp);
  screen::TextScreen& out = screen_.text;
  out.SetWindow(1, 1, screen_.info.ScreenCols, screen_.info.ScreenRows);
  windows_.ResetWindowColourIndex();
  windows_.SetWindowBlankChar(' ');
  out.AttrLow();
  out.ClearWindow();
  screen::PadCentre(text, ' ', 50);
  out.AttrReverse();
  writer_.WriteCentred(static_cast<std::uint8_t>((screen_.info.ScreenRows + 1) / 2), text, "R");
  // Terminate clears from the cursor's row down. On 25 rows the message stands in row 13 and the
  // cursor in row 24, so the message stays.
  out.SetCursorPos(1, static_cast<std::uint8_t>(screen_.info.ScreenRows - 1));
  Terminate(0xFFFF);
}

void ProgramControl::CheckPointer(const void* p, SourceLocation location) {
  if (p != nullptr) return;
  String255 where(platform::FileName(location.file_name()));
  where.Append(':').Append(screen::WordStr(static_cast<std::uint16_t>(location.line())));
  FatalAt("NIL-Pointer-Zugriff"_cp, where);
}

void ProgramControl::FatalAt(std::string_view message, std::string_view location) {
  screen::TextScreen& out = screen_.text;
  out.PushScreenState();
  // The top 80 x 25 cells, or less on a smaller screen.
  const screen::ScreenInfo& info = screen_.info;
  // On a screen of 132 x 50 only the top left 80 x 25 cells are cleared.
  out.SetWindow(1, 1, std::min<std::uint8_t>(info.ScreenCols, 80),
                std::min<std::uint8_t>(info.ScreenRows, 25));
  out.AttrLow();
  out.ClearWindow();
  String255 line(message);
  line.Append(". Adresse: "_cp).Append(location);
  writer_.WriteLine(line);
  Terminate(0xFFFF);
}

void ProgramControl::Terminate(std::uint16_t code) {
  // Done before the halt, so that WindowsExitProc is not run a second time by it.
  machine_.ExitProc = saved_exit_proc_;  // WindowsExitProc leaves the chain
  if (old_break_vector_ != nullptr) machine_.SetBreakVector(old_break_vector_);
  screen_.timer.ShutdownTimer();
  screen_.display.BlinkOn();
  BreakOn();
  screen::TextScreen& out = screen_.text;
  const screen::ScreenInfo& info = screen_.info;
  // A line begun by the last output is ended first, or clearing from the cursor's row would wipe
  // it.
  if (out.CursorX() + info.WinLeft > 1) writer_.WriteChar(10);
  out.SetWindow(1, static_cast<std::uint8_t>(out.CursorY() + info.WinTop), info.ScreenCols,
                info.ScreenRows);
  out.ResetTextDefaults();
  out.ClearWindow();
  machine_.Halt(code);
}

void ProgramControl::WindowsExitProc() {
  // Taken out of the chain before the windows go, so an exit during that work does not come back
  // here.
  machine_.ExitProc = saved_exit_proc_;
  windows_.DisposeWindows();
  screen_.text.SetWindow(1, 1, screen_.info.ScreenCols, screen_.info.ScreenRows);
  Terminate(0);
}

}  // namespace kamrel::windows
