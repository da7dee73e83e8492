/*
 * Takes a watcher from the code prompt to the running game and tells how it ended.
 * AskUntilWatching must have returned true before BeginWatching is called, which fills the reader,
 * directory and process that the watcher's run needs. Both give false on failure, with the reason,
 * if there is one, in `error`.
 */
#include "program/watch_screen.h"

#include <optional>

#include "game/program.h"
#include "program/entry.h"
#include "program/join_screen.h"

namespace kamrel::program {

using platform::net::WatcherBackend;
using platform::net::WatchLink;

bool AskUntilWatching(platform::PlatformBackend& screen, const platform::ProcessContext& process,
                      WatchLink& link, std::string& error) {
  // The connection is served while the code is typed.
  platform::net::WaitingRoom room(screen, link);
  // Empty for the first question; afterwards it says why the code is asked for again.
  std::string note;
  for (;;) {
    const std::optional<std::string> typed = AskJoinCode(room, process, note, kWatchQuestion);
    if (!typed) {
      // If the link still stands, the question was left without a code, and `error` is not
      // touched: callers print nothing for an empty one.
      if (link.Lost()) error = "der Gastgeber hat die Verbindung beendet";
      return false;
    }
    const std::optional<platform::net::JoinCode> code = platform::net::JoinCode::Parse(*typed);
    // Text that is no code is asked for again without reaching TryCode.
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

bool BeginWatching(WatchLink& link, platform::RecordingReader& reader,
                   std::optional<platform::ReplayDirectory>& directory,
                   platform::ProcessContext& process, std::string& error) {
  // How long the recording's header may take to come after the welcome.
  constexpr std::int64_t kHeaderNs = 10'000'000'000;
  // The reader can only open once the whole header has arrived; ten seconds are allowed for it.
  if (!link.AwaitLog(link.Welcomed().HeaderBytes, kHeaderNs)) {
    error = "die Aufzeichnung des Gastgebers kam nicht";
    return false;
  }
  if (!reader.Open(link.TakeLog(), game::RecordingScope(), error)) {
    error = "die Aufzeichnung des Gastgebers " + error;
    return false;
  }
  directory.emplace();
  if (!directory->Make(reader.Header().Files, error)) return false;
  // Replaced last, so a failure above leaves the caller's process as it was.
  process =
      platform::ReplayProcess(reader.Header(), process, game::RecordingScope(), directory->Path());
  return true;
}

// Gives the exit code: 0 when the game ended or the watcher left, 1 with the report for other
// outcomes.
int SayHowTheWatchingEnded(const WatcherBackend& watcher) {
  switch (watcher.Result()) {
    case WatcherBackend::Outcome::Ended: Say(stderr, "kamrel: " + watcher.Report()); return 0;
    case WatcherBackend::Outcome::Left:
    case WatcherBackend::Outcome::Watching: return 0;
    default: Say(stderr, "kamrel: " + watcher.Report()); return 1;
  }
}

}  // namespace kamrel::program
