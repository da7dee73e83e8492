// Watching a game on two machines (--watch): the watch code asked for as a
// guest asks for its own, then the host's program run from its recording
// as it grows, in a scratch directory, on the terminal or in a window.
#include <memory>
#include <optional>
#include <string>

#include "game/program.h"
#include "platform/backends/lockstep/meeting.h"
#include "platform/backends/lockstep/watch_link.h"
#include "platform/backends/lockstep/watch_socket.h"
#include "platform/backends/lockstep/watcher_backend.h"
#include "platform/machine/current_process.h"
#include "platform/recording/recorded_game.h"
#include "program/entry.h"
#include "program/join_screen.h"
#include "program/screen.h"
#include "program/watch_screen.h"
#include "program/ways.h"

namespace kamrel::program {

namespace {

using platform::net::WatcherBackend;
using platform::net::WatchLink;

}  // namespace

int Watch(const game::CommandLine& line) {
  std::string error;
  std::string host;
  std::uint16_t port = 0;
  if (!platform::net::ParseHostAndPort(line.Watch, host, port, error)) {
    Say(stderr, "kamrel: --watch: " + error);
    return game::kUsageExitCode;
  }
  std::unique_ptr<platform::net::WatchSocket> socket =
      platform::net::WatchSocket::Connect(host, port, error);
  std::unique_ptr<WatchLink> link;
  if (socket)
    link = WatchLink::Meet(*socket, ThisProgram(), host + ":" + std::to_string(port), error);
  if (!link) {
    Say(stderr, "kamrel: " + error);
    return 1;
  }
  platform::RecordingReader reader;
  std::optional<platform::ReplayDirectory> directory;
  std::optional<WatcherBackend> watcher;
  std::string scratch;
  const platform::RunEnd end = RunOnScreen(
      line, platform::CurrentProcess({}),
      [&](platform::PlatformBackend& screen,
          platform::ProcessContext& process) -> platform::PlatformBackend* {
        if (!AskUntilWatching(screen, process, *link, error)) return nullptr;
        if (!BeginWatching(*link, reader, directory, process, error)) return nullptr;
        scratch = directory->Path();
        watcher.emplace(screen, reader, *link);
        return &*watcher;
      },
      &scratch);
  // Removed before a signal ends the process, which runs nothing after.
  directory.reset();
  if (end.Signal != 0) return platform::EndAs(end);
  if (!watcher) {
    if (!error.empty()) Say(stderr, "kamrel: " + error);
    return platform::EndAs(end);
  }
  return SayHowTheWatchingEnded(*watcher);
}

}  // namespace kamrel::program
