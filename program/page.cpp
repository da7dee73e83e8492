// The page's entry: the program on the web backend, as the page's address
// asks for it.
#include <optional>
#include <string>
#include <utility>

#include "game/program.h"
#include "platform/backends/web/web_main.h"
#include "program/entry.h"
#include "program/ways.h"

namespace kamrel::program {

namespace {

// The recording the page names, played back in it; `live` is the process
// the replay takes the place of.
int ReplayInPage(const platform::PageOptions& page, platform::ProcessContext live) {
  const std::string& file = page.ReplayFile;
  platform::RecordingReader reader;
  platform::ReplayDirectory directory;
  if (const std::optional<int> failed = OpenRecording(file, reader, directory)) return *failed;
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
  if (replay) SayHowTheReplayEnded(*replay, reader.Header(), file);
  return code;
}

}  // namespace

int PlayInPage() {
  const platform::PageOptions page = platform::ReadPageOptions();
  if (!page.ReplayFile.empty()) return ReplayInPage(page, platform::PageProcess(page));
  return platform::RunInPage(platform::PageProcess(page), Program, page);
}

}  // namespace kamrel::program

int main() { return kamrel::program::PlayInPage(); }
