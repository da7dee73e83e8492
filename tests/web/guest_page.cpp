// The page with the guest's part linked in, to weigh it: the page served
// by a host asks for the code in the page itself, meets the host over the
// page's WebSocket, runs the host's program from its recording in a scratch
// directory, and plays the right hand through the lockstep layer. A sketch
// of what the program's entry will do; built beside the page
// (guest_page.html) and measured by bench/web/page_bench, not yet served.
#include <optional>
#include <string>

#include "game/command_line.h"
#include "game/join_screen.h"
#include "game/program.h"
#include "platform/backends/lockstep/lockstep_backend.h"
#include "platform/backends/lockstep/page_guest.h"
#include "platform/backends/web/web_main.h"

namespace {

using namespace kamrel;

void Program(platform::Platform& machine) { game::RunKamrel(machine); }

}  // namespace

int main() {
  const platform::PageOptions page = platform::ReadPageOptions();
  const std::string host = platform::net::PageHostSocket();
  std::unique_ptr<platform::net::PageGuest> guest;
  platform::RecordingReader reader;
  std::optional<platform::ReplayDirectory> directory;
  std::optional<platform::net::LockstepBackend> lockstep;
  return platform::RunInPage(
      platform::PageProcess(page), Program, page,
      [&](platform::PlatformBackend& screen,
          platform::ProcessContext& process) -> platform::PlatformBackend& {
        if (host.empty()) return screen;
        std::string error;
        guest = platform::net::PageGuest::Connect(
            host, {std::string(game::ProgramVersion()), std::string(game::BuildId())},
            [&](std::int64_t ns) { screen.Wait(screen.NowNs() + ns, true); }, error);
        if (!guest) return screen;
        screen.WakeOnReadable(guest->WakeFd());
        std::string note;
        for (;;) {
          const std::optional<std::string> typed = game::AskJoinCode(screen, process, note);
          if (!typed) return screen;
          const std::optional<platform::net::JoinCode> code =
              platform::net::JoinCode::Parse(*typed);
          if (!code) continue;
          const platform::net::PageGuest::Answer answer = guest->TryCode(*code, error);
          if (answer == platform::net::PageGuest::Answer::Welcome) break;
          if (answer == platform::net::PageGuest::Answer::Refused) return screen;
          note = error;
        }
        if (!reader.Open(guest->Recording(), game::RecordingScope(), error)) return screen;
        directory.emplace();
        if (!directory->Make(reader.Header().Files, error)) return screen;
        process = platform::ReplayProcess(reader.Header(), process, game::RecordingScope(),
                                          directory->Path());
        lockstep.emplace(screen, reader, guest->Welcomed(), *guest);
        return *lockstep;
      });
}
