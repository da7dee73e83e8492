// A game on two machines, host and guest, on the terminal or in a window,
// recorded where the command line asks for it.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/program.h"
#include "platform/backends/lockstep/enet_guest.h"
#include "platform/backends/lockstep/host_door.h"
#include "platform/backends/lockstep/lockstep_backend.h"
#include "platform/host/data_directories.h"
#include "platform/host/file_bytes.h"
#include "platform/machine/current_process.h"
#include "platform/recording/recording_backend.h"
#include "program/entry.h"
#include "program/join_screen.h"
#include "program/net_figures.h"
#include "program/screen.h"
#include "program/ways.h"

namespace kamrel::program {

namespace {

using platform::net::LockstepBackend;

// What either side of the game needs around the lockstep layer: the
// recording the player asked for, and what is said once the game is over.
class Session {
 public:
  explicit Session(const game::CommandLine& line) : line_(line) {}

  // Opens the recording asked for; the exit code when it cannot be.
  std::optional<int> OpenRecording() {
    std::string error;
    if (line_.RecordFile.empty() || writer_.Open(line_.RecordFile, error)) return std::nullopt;
    Say(stderr, "kamrel: " + error);
    return game::kUsageExitCode;
  }

  // The backend the program runs on: the lockstep layer, recorded when asked.
  platform::PlatformBackend* Recorded(platform::ProcessContext& process) {
    if (line_.RecordFile.empty()) return &*Lockstep;
    recorder_.emplace(*Lockstep, writer_,
                      platform::DescribeProcess(process, game::RecordingScope()),
                      std::string(game::ProgramVersion()));
    return &*recorder_;
  }

  // The exit code of the run that ended as `end`, once the player has been
  // told how the game went.
  int Finish(const platform::RunEnd& end) {
    // A run that a signal ended is over, and nothing more to tell.
    if (end.Signal != 0) return platform::EndAs(end);
    if (recorder_ && !writer_.Failure().empty()) {
      Say(stderr, "kamrel: Aufzeichnung unvollständig: " + writer_.Failure());
    }
    if (Lockstep && !Lockstep->Report().empty()) Say(stderr, "kamrel: " + Lockstep->Report());
    if (const char* figures = std::getenv("KAMREL_NET_FIGURES"); figures != nullptr && Lockstep) {
      WriteFigures(figures, Lockstep->Measured(), Lockstep->Result());
    }
    return end.ExitCode;
  }

  std::optional<LockstepBackend> Lockstep;

 private:
  const game::CommandLine& line_;
  platform::RecordingWriter writer_;
  std::optional<platform::RecordingBackend> recorder_;
};

}  // namespace

int Host(const game::CommandLine& line) {
  const HostBox box;
  Session session(line);
  if (const std::optional<int> failed = session.OpenRecording()) return *failed;
  std::string error;
  // The page for a guest with only a browser, where this build or install has one.
  std::vector<std::uint8_t> page;
  if (const std::string found = platform::InstalledPage(); !found.empty()) {
    platform::ReadFileBytes(found, page);
  }
  std::unique_ptr<platform::net::HostDoor> door =
      platform::net::HostDoor::Open(line.Port != 0 ? line.Port : platform::net::kDefaultPort,
                                    ThisProgram(), std::string(page.begin(), page.end()), error);
  if (!door) {
    Say(stderr, "kamrel: " + error);
    return 1;
  }
  std::optional<platform::ProcessContext> started = Process(line);
  if (!started) return 1;
  const platform::RunEnd end =
      RunOnScreen(line, std::move(*started),
                  [&](platform::PlatformBackend& screen, platform::ProcessContext& process) {
                    const platform::RecordingHeader header = platform::DescribeMachine(
                        screen, platform::DescribeProcess(process, game::RecordingScope()),
                        std::string(game::ProgramVersion()));
                    process.RandomSeed = header.Seed;
                    session.Lockstep.emplace(screen, header, *door, box, &door->Watchers().Log());
                    return session.Recorded(process);
                  });
  return session.Finish(end);
}

int Join(const game::CommandLine& line) {
  Session session(line);
  if (const std::optional<int> failed = session.OpenRecording()) return *failed;
  std::string error;
  std::string host;
  std::uint16_t port = 0;
  if (!platform::net::ParseHostAndPort(line.Join, host, port, error)) {
    Say(stderr, "kamrel: --join: " + error);
    return game::kUsageExitCode;
  }
  std::unique_ptr<platform::net::EnetGuest> guest =
      platform::net::EnetGuest::Connect(host, port, ThisProgram(), error);
  if (!guest) {
    Say(stderr, "kamrel: " + error);
    return 1;
  }
  platform::RecordingReader reader;
  std::optional<platform::ReplayDirectory> directory;
  std::string scratch;
  const platform::RunEnd end = RunOnScreen(
      line, platform::CurrentProcess({}),
      [&](platform::PlatformBackend& screen,
          platform::ProcessContext& process) -> platform::PlatformBackend* {
        if (!AskUntilWelcome(screen, process, *guest, error)) return nullptr;
        if (!reader.Open(guest->Recording(), game::RecordingScope(), error)) {
          error = "die Aufzeichnung des Gastgebers " + error;
          return nullptr;
        }
        directory.emplace();
        if (!directory->Make(reader.Header().Files, error)) return nullptr;
        scratch = directory->Path();
        process = platform::ReplayProcess(reader.Header(), process, game::RecordingScope(),
                                          directory->Path());
        session.Lockstep.emplace(screen, reader, guest->Welcomed(), *guest);
        return session.Recorded(process);
      },
      &scratch);
  // Removed before a signal ends the process, which runs nothing after.
  directory.reset();
  if (!session.Lockstep) {
    if (!error.empty() && end.Signal == 0) Say(stderr, "kamrel: " + error);
    return platform::EndAs(end);
  }
  return session.Finish(end);
}

}  // namespace kamrel::program
