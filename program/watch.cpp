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
#include "program/ways.h"

namespace kamrel::program {

namespace {

using platform::net::WatcherBackend;
using platform::net::WatchLink;

// How long the recording's header may take to come after the welcome.
constexpr std::int64_t kHeaderNs = 10'000'000'000;

// Asks for the watch code until the host lets this watcher in: true then.
bool AskUntilWatching(platform::PlatformBackend& screen, const platform::ProcessContext& process,
                      WatchLink& link, std::string& error) {
  // The connection is served while the code is typed.
  platform::net::WaitingRoom room(screen, link);
  std::string note;
  for (;;) {
    const std::optional<std::string> typed = AskJoinCode(room, process, note, kWatchQuestion);
    if (!typed) {
      if (link.Lost()) error = "der Gastgeber hat die Verbindung beendet";
      return false;
    }
    const std::optional<platform::net::JoinCode> code = platform::net::JoinCode::Parse(*typed);
    if (!code) {
      note = NoCodeNote(*typed);
      continue;
    }
    const WatchLink::Answer answer = link.TryCode(*code, error);
    if (answer == WatchLink::Answer::Welcome) return true;
    if (answer == WatchLink::Answer::Refused) return false;
    note = WrongCodeNote(link.TriesLeft());
  }
}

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
        if (!link->AwaitLog(link->Welcomed().HeaderBytes, kHeaderNs)) {
          error = "die Aufzeichnung des Gastgebers kam nicht";
          return nullptr;
        }
        if (!reader.Open(link->TakeLog(), game::RecordingScope(), error)) {
          error = "die Aufzeichnung des Gastgebers " + error;
          return nullptr;
        }
        directory.emplace();
        if (!directory->Make(reader.Header().Files, error)) return nullptr;
        scratch = directory->Path();
        process = platform::ReplayProcess(reader.Header(), process, game::RecordingScope(),
                                          directory->Path());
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
  switch (watcher->Result()) {
    case WatcherBackend::Outcome::Ended: Say(stderr, "kamrel: " + watcher->Report()); return 0;
    case WatcherBackend::Outcome::Left:
    case WatcherBackend::Outcome::Watching: return 0;
    default: Say(stderr, "kamrel: " + watcher->Report()); return 1;
  }
}

}  // namespace kamrel::program
