// The page's entry: the program on the web backend, as the page's address
// asks for it.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "game/command_line.h"
#include "game/high_score_table.h"
#include "game/program.h"
#include "platform/backends/web/web_main.h"
#include "program/entry.h"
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
                              platform::ProcessContext&) -> platform::PlatformBackend& {
                            replay.emplace(reader, outer);
                            return *replay;
                          });
  if (replay) SayHowTheReplayEnded(*replay, reader.Header(), address);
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
