#include "program/join_screen.h"

#include <algorithm>

#include "base/char_set.h"
#include "base/cp437.h"
#include "game/command_line.h"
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

std::string CodeNote(platform::net::GuestLink::Answer answer, int tries_left) {
  using Answer = platform::net::GuestLink::Answer;
  if (answer == Answer::NewCode) {
    return std::string(" Falscher Code. Der Gastgeber zeigt jetzt einen neuen. "_cp);
  }
  return WrongCodeNote(tries_left);
}

// The guest's link, served while its player types.
class GuestStep final : public platform::net::Doorstep {
 public:
  explicit GuestStep(platform::net::GuestLink& guest) : guest_(guest) {}
  void Serve() override { guest_.Serve(); }
  bool Lost() const override { return guest_.Lost(); }
  int WakeFd() const override { return guest_.WakeFd(); }

 private:
  platform::net::GuestLink& guest_;
};

}  // namespace

const CodeQuestion kJoinQuestion{"Code des Gastgebers: "_cp, "M I T S P I E L E N"_cp};
const CodeQuestion kWatchQuestion{"Code zum Zuschauen: "_cp, "Z U S C H A U E N"_cp};

std::string WrongCodeNote(int tries_left) {
  return std::string(" Falscher Code. Noch "_cp) + std::to_string(tries_left) +
         std::string(tries_left == 1 ? " Versuch. "_cp : " Versuche. "_cp);
}

std::string NoCodeNote(std::string_view typed) {
  const auto digits =
      std::count_if(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
  return std::string(" Der Code hat "_cp) + std::to_string(platform::net::JoinCode::kDigits) +
         std::string(" Ziffern, eingegeben waren "_cp) + std::to_string(digits) + ". ";
}

platform::net::ProgramIdentity ThisProgram() {
  return {std::string(game::ProgramVersion()), std::string(game::BuildId())};
}

std::vector<std::string> HostBoxLines(const platform::net::DoorState& door) {
  using Turned = platform::net::DoorState::Turned;
  std::string guests;
  if (door.Typing == 0) {
    guests = "Noch ist kein Gast da."_cp;
  } else if (door.Typing == 1) {
    guests = "Ein Gast ist da und gibt den Code ein."_cp;
  } else {
    guests = std::to_string(door.Typing) + std::string(" Gäste sind da und geben den Code ein."_cp);
  }
  std::vector<std::string> lines = {
      std::string("Z W E I   H Ä N D E ,   Z W E I   R E C H N E R"_cp),
      "",
      std::string("Der Mitspieler startet auf seinem Rechner"_cp),
      "   kamrel --join " + door.Address + ":" + std::to_string(door.Port),
  };
  if (!door.PageAddress.empty()) {
    lines.push_back(std::string("oder öffnet im Browser"_cp));
    lines.push_back("   " + door.PageAddress);
  }
  for (std::string line :
       {std::string("und gibt diesen Code ein:"_cp), "   " + door.Code, std::string()}) {
    lines.push_back(std::move(line));
  }
  if (!door.WatchCode.empty()) {
    lines.push_back(std::string("Zum Zuschauen: kamrel --watch "_cp) + door.Address + ":" +
                    std::to_string(door.Port));
    if (!door.PageAddress.empty()) {
      lines.push_back(std::string("   oder im Browser "_cp) + door.PageAddress + "?watch");
    }
    lines.push_back(std::string("   mit dem Code "_cp) + door.WatchCode);
    lines.push_back("");
  }
  lines.push_back(guests);
  if (door.Watching == 1) {
    lines.push_back(std::string("Ein Zuschauer ist da."_cp));
  } else if (door.Watching > 1) {
    lines.push_back(std::to_string(door.Watching) + std::string(" Zuschauer sind da."_cp));
  }
  lines.push_back(std::string("Esc: allein spielen"_cp));
  if (door.TurnedAway) {
    std::string_view why;
    switch (*door.TurnedAway) {
      case Turned::WrongCode: why = "ein falscher Code"_cp; break;
      case Turned::NewCode: why = "fünfmal ein falscher Code: der Code ist neu"_cp; break;
      case Turned::Barred: why = "zu viele falsche Codes von einem Rechner"_cp; break;
      case Turned::Version: why = "ein anderes KAMREL"_cp; break;
      case Turned::Forged: why = "eine gefälschte Nachricht"_cp; break;
      case Turned::Garbled: why = "Unverständliches"_cp; break;
      case Turned::Second: why = "ein zweiter Gast"_cp; break;
    }
    lines.push_back("");
    lines.push_back(std::string("Abgewiesen: "_cp) + std::string(why));
  }
  return lines;
}

std::vector<std::uint8_t> HostBox::Over(std::span<const std::uint8_t> page, int cols, int rows,
                                        const platform::net::DoorState& door) const {
  const std::vector<std::string> lines = HostBoxLines(door);
  std::vector<std::uint8_t> cells(page.begin(), page.end());
  const auto put = [&](int col, int row, std::uint8_t c) {
    if (col < 0 || col >= cols || row < 0 || row >= rows) return;
    cells[(static_cast<std::size_t>(row) * cols + col) * 2] = c;
    cells[(static_cast<std::size_t>(row) * cols + col) * 2 + 1] = platform::net::kNoticeAttr;
  };
  std::size_t width = 0;
  for (const std::string& line : lines) width = std::max(width, line.size());
  const int w = static_cast<int>(width) + 4, h = static_cast<int>(lines.size()) + 2;
  const int left = (cols - w) / 2, top = (rows - h) / 2;
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const bool edge_row = row == 0 || row == h - 1, edge_col = col == 0 || col == w - 1;
      std::uint8_t c = ' ';
      if (edge_row && edge_col) {
        c = row == 0 ? (col == 0 ? 0xC9 : 0xBB) : (col == 0 ? 0xC8 : 0xBC);
      } else if (edge_row) {
        c = 0xCD;
      } else if (edge_col) {
        c = 0xBA;
      } else if (col >= 2 && static_cast<std::size_t>(col - 2) < lines[row - 1].size()) {
        c = static_cast<std::uint8_t>(lines[row - 1][col - 2]);
      }
      put(left + col, top + row, c);
    }
  }
  return cells;
}

std::optional<std::string> AskJoinCode(platform::PlatformBackend& backend,
                                       platform::ProcessContext process, std::string_view note,
                                       const CodeQuestion& question) {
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
                               question.Prompt, {}, question.Title)) {
      code = std::string(typed.View());
    }
  });
  // The next program on this backend starts afresh: this one's way out is not run.
  machine.ExitProc = nullptr;
  return code;
}

bool AskUntilWelcome(platform::PlatformBackend& screen, const platform::ProcessContext& process,
                     platform::net::GuestLink& guest, std::string& error) {
  using Answer = platform::net::GuestLink::Answer;
  // The connection is served while the code is typed.
  GuestStep step(guest);
  platform::net::WaitingRoom room(screen, step);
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
