// The page's entry: the program on the web backend, as the page's address
// asks for it, or as the guest of the host that served the page.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "game/command_line.h"
#include "game/high_score_table.h"
#include "game/program.h"
#include "platform/backends/lockstep/lockstep_backend.h"
#include "platform/backends/lockstep/page_guest.h"
#include "platform/backends/web/web_main.h"
#include "program/entry.h"
#include "program/join_screen.h"
#include "program/net_figures.h"
#include "program/watch_screen.h"
#include "program/ways.h"

namespace kamrel::program {

namespace {

// The recording the page names, played back in it; `live` is the process
// the replay takes the place of. The page's own copy of the recording is
// named by the address it came from.
int ReplayInPage(const platform::PageOptions& page, platform::ProcessContext live) {
  const std::string& file = page.ReplayFile;
  const std::string& address = page.ReplayAddress;
  platform::RecordingReader reader;
  platform::ReplayDirectory directory;
  if (const std::optional<int> failed = OpenRecording(file, address, reader, directory)) {
    return platform::EndPageUnrun(*failed);
  }
  std::optional<platform::ReplayBackend> replay;
  const int code =
      platform::RunInPage(platform::ReplayProcess(reader.Header(), std::move(live),
                                                  game::RecordingScope(), directory.Path()),
                          Program, page,
                          [&](platform::PlatformBackend& outer,
                              platform::ProcessContext&) -> platform::PlatformBackend* {
                            replay.emplace(reader, outer);
                            return &*replay;
                          });
  if (replay) SayHowTheReplayEnded(*replay, reader.Header(), address);
  return code;
}

// The guest of the host at `socket`, which served the page: the code asked
// in the page, then the host's program run from its recording, unseen, in
// a scratch directory of the page's own (the browser's stored files are
// the page's own game's, and stay as they are), and from where the host
// stands on, the right hand played here. Where there is no game to join,
// the page says why.
int JoinFromPage(const platform::PageOptions& page, const std::string& socket) {
  std::unique_ptr<platform::net::PageGuest> guest;
  platform::RecordingReader reader;
  std::optional<platform::ReplayDirectory> directory;
  std::optional<platform::net::LockstepBackend> lockstep;
  std::string error;
  const auto join = [&](platform::PlatformBackend& screen,
                        platform::ProcessContext& process) -> platform::PlatformBackend* {
    guest = platform::net::PageGuest::Connect(
        socket, ThisProgram(),
        [&](int handle, std::int64_t ns) {
          screen.WakeOnReadable(handle);
          screen.Wait(screen.NowNs() + ns, true);
        },
        error);
    if (!guest || !AskUntilWelcome(screen, process, *guest, error)) return nullptr;
    if (!reader.Open(guest->Recording(), game::RecordingScope(), error)) {
      error = "die Aufzeichnung des Gastgebers " + error;
      return nullptr;
    }
    directory.emplace();
    if (!directory->Make(reader.Header().Files, error)) return nullptr;
    process = platform::ReplayProcess(reader.Header(), process, game::RecordingScope(),
                                      directory->Path());
    lockstep.emplace(screen, reader, guest->Welcomed(), *guest);
    return &*lockstep;
  };
  const int code = platform::RunInPage(
      platform::PageProcess(page), Program, page,
      [&](platform::PlatformBackend& screen, platform::ProcessContext& process) {
        platform::PlatformBackend* runs_on = join(screen, process);
        // The page's end says why.
        if (runs_on == nullptr && !error.empty()) Say(stderr, "kamrel: " + error);
        return runs_on;
      });
  if (lockstep && !lockstep->Report().empty()) Say(stderr, "kamrel: " + lockstep->Report());
  if (lockstep && page.NetFigures) {
    Say(stdout, "figures " + FiguresLine(lockstep->Measured(), lockstep->Result()));
  }
  return code;
}

// A watcher of the game of the host at `socket`, which served the page
// (?watch): the watch code asked in the page, then the host's program run
// from its recording as it grows, in a scratch directory of the page's own.
int WatchFromPage(const platform::PageOptions& page, const std::string& socket) {
  std::unique_ptr<platform::net::FrameWay> way;
  std::unique_ptr<platform::net::WatchLink> link;
  platform::RecordingReader reader;
  std::optional<platform::ReplayDirectory> directory;
  std::optional<platform::net::WatcherBackend> watcher;
  std::string error;
  const auto watch = [&](platform::PlatformBackend& screen,
                         platform::ProcessContext& process) -> platform::PlatformBackend* {
    way = platform::net::OpenPageWatch(
        socket + "?watch",
        [&](int handle, std::int64_t ns) {
          screen.WakeOnReadable(handle);
          screen.Wait(screen.NowNs() + ns, true);
        },
        error);
    if (way) link = platform::net::WatchLink::Meet(*way, ThisProgram(), socket, error);
    if (!link || !AskUntilWatching(screen, process, *link, error)) return nullptr;
    if (!BeginWatching(*link, reader, directory, process, error)) return nullptr;
    watcher.emplace(screen, reader, *link);
    return &*watcher;
  };
  const int code = platform::RunInPage(
      platform::PageProcess(page), Program, page,
      [&](platform::PlatformBackend& screen, platform::ProcessContext& process) {
        platform::PlatformBackend* runs_on = watch(screen, process);
        // The page's end says why.
        if (runs_on == nullptr && !error.empty()) Say(stderr, "kamrel: " + error);
        return runs_on;
      });
  if (watcher) SayHowTheWatchingEnded(*watcher);
  return code;
}

}  // namespace

int PlayInPage() {
  const platform::PageOptions page = platform::ReadPageOptions();
  if (!page.ReplayAddress.empty()) {
    if (page.ReplayFile.empty()) {
      Say(stderr,
          "kamrel: " + page.ReplayAddress + " lässt sich nicht laden (" + page.ReplayFailure + ")");
      return platform::EndPageUnrun(game::kUsageExitCode);
    }
    return ReplayInPage(page, platform::PageProcess(page));
  }
  if (const std::string socket = platform::net::PageHostSocket(); !socket.empty()) {
    if (page.Watch) return WatchFromPage(page, socket);
    return JoinFromPage(page, socket);
  }
  return platform::RunInPage(platform::PageProcess(page), ProgramWith(page.Partner, false), page);
}

}  // namespace kamrel::program

int main() { return kamrel::program::PlayInPage(); }

// The size of a whole table, which the page loads and `merged` receives.
extern "C" EMSCRIPTEN_KEEPALIVE int kamrel_table_bytes() {
  return static_cast<int>(kamrel::game::kHighScoreTableBytes);
}

// The page's "KAMSCORE.DAT laden": the loaded table's entries merged into
// the stored one (`stored_length` -1: none is stored) by the table's own
// rules, as another run's save merges its entries; `merged` receives the
// whole table. Gives how many of the loaded entries it added.
extern "C" EMSCRIPTEN_KEEPALIVE int kamrel_merge_table(const std::uint8_t* stored,
                                                       int stored_length,
                                                       const std::uint8_t* loaded,
                                                       int loaded_length, std::uint8_t* merged) {
  namespace game = kamrel::game;
  const auto bytes = [](const std::uint8_t* at, int length) {
    return std::span(at, length > 0 ? static_cast<std::size_t>(length) : 0);
  };
  game::HighScoreTable table = game::DecodeHighScores(bytes(stored, stored_length));
  const int taken =
      game::MergeHighScores(table, game::DecodeHighScores(bytes(loaded, loaded_length)));
  const game::HighScoreBytes whole = game::EncodeHighScores(table);
  std::copy(whole.begin(), whole.end(), merged);
  return taken;
}
