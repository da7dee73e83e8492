#include "program/join_screen.h"

#include <algorithm>

#include "base/char_set.h"
#include "base/cp437.h"
#include "platform/backends/lockstep/session_keys.h"
#include "platform/backends/lockstep/waiting_room.h"
#include "platform/machine/run_program.h"
#include "screen/screen_module.h"
#include "toolkit/toolkit_module.h"

namespace kamrel::program {

using namespace kamrel::literals;

namespace {

// As wide as the code the host shows ("482 193 775 061 294"), and room for
// one pasted with blanks around it.
constexpr std::uint8_t kCodeWidth = 19;
constexpr std::uint8_t kCodeMaxLength = 40;

// What the player is told on the screen when a code did not open the door (CP437).
std::string CodeNote(platform::net::EnetGuest::Answer answer, int tries_left) {
  using Answer = platform::net::EnetGuest::Answer;
  if (answer == Answer::NewCode) {
    return std::string(" Falscher Code. Der Gastgeber zeigt jetzt einen neuen. "_cp);
  }
  return std::string(" Falscher Code. Noch "_cp) + std::to_string(tries_left) +
         std::string(tries_left == 1 ? " Versuch. "_cp : " Versuche. "_cp);
}

// ... and when what was typed is no code (CP437).
std::string NoCodeNote(std::string_view typed) {
  const auto digits =
      std::count_if(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
  return std::string(" Der Code hat "_cp) + std::to_string(platform::net::JoinCode::kDigits) +
         std::string(" Ziffern, eingegeben waren "_cp) + std::to_string(digits) + ". ";
}

}  // namespace

std::optional<std::string> AskJoinCode(platform::PlatformBackend& backend,
                                       platform::ProcessContext process, std::string_view note) {
  platform::Platform machine(backend, std::move(process));
  std::optional<std::string> code;
  screen::ScreenModule screen(machine);
  toolkit::ToolkitModule toolkit(machine, screen);
  // Ended by Ctrl-C or from outside: no code.
  platform::RunUntilEnd(machine, [&] {
    toolkit.windows.InitWindows();
    toolkit.control.BreakOn();
    if (!note.empty()) toolkit.boxes.LiteralStopBox(note, {});
    String255 typed;
    if (toolkit.input.InputBox(typed, kCodeMaxLength, kCodeWidth, CharsOf("0123456789 -"), false,
                               "Code des Gastgebers: "_cp, {}, "M I T S P I E L E N"_cp)) {
      code = std::string(typed.View());
    }
  });
  // The next program on this backend starts afresh: this one's way out is not run.
  machine.ExitProc = nullptr;
  return code;
}

bool AskUntilWelcome(platform::PlatformBackend& screen, const platform::ProcessContext& process,
                     platform::net::EnetGuest& guest, std::string& error) {
  using Answer = platform::net::EnetGuest::Answer;
  // The connection is served while the code is typed.
  platform::net::WaitingRoom room(screen, guest);
  std::string note;
  for (;;) {
    const std::optional<std::string> typed = AskJoinCode(room, process, note);
    if (!typed) {
      if (guest.Lost()) error = "der Gastgeber hat die Verbindung beendet";
      return false;
    }
    const std::optional<platform::net::JoinCode> join = platform::net::JoinCode::Parse(*typed);
    if (!join) {
      note = NoCodeNote(*typed);
      continue;
    }
    const Answer answer = guest.TryCode(*join, error);
    if (answer == Answer::Welcome) return true;
    if (answer == Answer::Refused) return false;
    note = CodeNote(answer, guest.TriesLeft());
  }
}

}  // namespace kamrel::program
