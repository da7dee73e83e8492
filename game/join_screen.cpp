#include "game/join_screen.h"

#include "base/char_set.h"
#include "base/cp437.h"
#include "platform/machine/run_program.h"
#include "screen/screen_module.h"
#include "toolkit/toolkit_module.h"

namespace kamrel::game {

using namespace kamrel::literals;

namespace {

// As wide as the code the host shows ("482 193 775 061 294"), and room for
// one pasted with blanks around it.
constexpr std::uint8_t kCodeWidth = 19;
constexpr std::uint8_t kCodeMaxLength = 40;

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

}  // namespace kamrel::game
