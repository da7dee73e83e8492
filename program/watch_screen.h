// A watcher's questions and last words, on the terminal, in a window and
// in the page alike.
#pragma once

#include <optional>
#include <string>

#include "platform/backends/lockstep/watch_link.h"
#include "platform/backends/lockstep/watcher_backend.h"
#include "platform/machine/platform_backend.h"
#include "platform/recording/recorded_game.h"

namespace kamrel::program {

// Asks for the watch code on `screen` until `link`'s host lets this
// watcher in: true then. False when the player gives up or the host has
// gone or refused, with `error` (German, UTF-8) saying why where there is
// more to say.
bool AskUntilWatching(platform::PlatformBackend& screen, const platform::ProcessContext& process,
                      platform::net::WatchLink& link, std::string& error);

// Once welcome: `reader` opened on the host's recording so far, its files
// in a scratch `directory` and `process` made the host's; false with
// `error` (German) when that cannot be.
bool BeginWatching(platform::net::WatchLink& link, platform::RecordingReader& reader,
                   std::optional<platform::ReplayDirectory>& directory,
                   platform::ProcessContext& process, std::string& error);

// Says how the watching ended (standard error) and gives the exit code:
// 0 at the game's end and when the watcher left, 1 otherwise.
int SayHowTheWatchingEnded(const platform::net::WatcherBackend& watcher);

}  // namespace kamrel::program
