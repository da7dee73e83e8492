// The program's entry: the command line chooses what runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.h"
#include "game/command_line.h"
#include "game/join_screen.h"
#include "game/program.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/host/data_directories.h"
#include "platform/host/data_home.h"
#include "platform/host/file_bytes.h"
#include "platform/machine/current_process.h"
#include "platform/machine/page_text.h"
#include "platform/recording/recorded_game.h"
#include "platform/recording/recording_backend.h"
#include "platform/recording/replay_backend.h"
#ifdef KAMREL_HAVE_WEB
#include "platform/backends/web/web_main.h"
#else
#ifdef KAMREL_HAVE_NET
#include "platform/backends/lockstep/enet_guest.h"
#include "platform/backends/lockstep/host_door.h"
#include "platform/backends/lockstep/lockstep_backend.h"
#include "platform/backends/lockstep/waiting_room.h"
#endif
#include "platform/backends/terminal/terminal_main.h"
#endif
#ifdef KAMREL_HAVE_WINDOW
#include "platform/backends/desktop/window_main.h"
#endif
#include "screen/adapter_report.h"

namespace {

using namespace kamrel;
using game::CommandLine;

void Program(platform::Platform& machine) { game::RunKamrel(machine); }

void Say(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}

// Reads the recording in `file` and makes the replay's directory with the
// files it carries; says why not, and gives the exit code, where it cannot.
std::optional<int> OpenRecording(const std::string& file, platform::RecordingReader& reader,
                                 platform::ReplayDirectory& directory) {
  std::string error;
  if (!reader.Load(file, game::RecordingScope(), error)) {
    Say(stderr, "kamrel: " + file + " " + error);
    return game::kUsageExitCode;
  }
  if (!directory.Make(reader.Header().Files, error)) {
    Say(stderr, "kamrel: " + error);
    return 1;
  }
  return std::nullopt;
}

void SayHowTheReplayEnded(const platform::ReplayBackend& replay,
                          const platform::RecordingHeader& header, const std::string& file) {
  const std::string_view version = game::ProgramVersion();
  switch (replay.Result()) {
    case platform::ReplayBackend::Outcome::Cut:
      Say(stderr, "kamrel: " + file + " " + replay.Damage() + "; die Wiedergabe endete dort.");
      break;
    case platform::ReplayBackend::Outcome::Diverged:
      Say(stderr, "kamrel: die Wiedergabe ging anders aus als die Aufzeichnung (" +
                      (header.ProgramVersion == version
                           ? "aufgezeichnet und abgespielt mit " + header.ProgramVersion
                           : "aufgezeichnet mit " + header.ProgramVersion + ", abgespielt mit " +
                                 std::string(version)) +
                      ").");
      break;
    default: break;
  }
}

#ifdef KAMREL_HAVE_WEB

// Runs the program on a backend, with `layer` between the platform and it.
using ReplayLayer = std::function<platform::PlatformBackend&(platform::PlatformBackend&)>;
using Runner = std::function<int(platform::ProcessContext, const ReplayLayer&)>;

// Plays the recording in `file` back through `run`; `live` is the process
// the replay takes the place of.
int ReplayInPage(const std::string& file, platform::ProcessContext live, const Runner& run) {
  platform::RecordingReader reader;
  platform::ReplayDirectory directory;
  if (const std::optional<int> failed = OpenRecording(file, reader, directory)) return *failed;
  std::optional<platform::ReplayBackend> replay;
  const int code = run(platform::ReplayProcess(reader.Header(), std::move(live),
                                               game::RecordingScope(), directory.Path()),
                       [&](platform::PlatformBackend& outer) -> platform::PlatformBackend& {
                         replay.emplace(reader, outer);
                         return *replay;
                       });
  if (replay) SayHowTheReplayEnded(*replay, reader.Header(), file);
  return code;
}

// The page: what its address asks for, on the web backend.
int PlayInPage() {
  const platform::PageOptions page = platform::ReadPageOptions();
  if (!page.ReplayFile.empty()) {
    return ReplayInPage(page.ReplayFile, platform::PageProcess(page),
                        [&](platform::ProcessContext process, const ReplayLayer& layer) {
                          return platform::RunInPage(
                              std::move(process), Program, page,
                              [&](platform::PlatformBackend& outer, platform::ProcessContext&)
                                  -> platform::PlatformBackend& { return layer(outer); });
                        });
  }
  return platform::RunInPage(platform::PageProcess(page), Program, page);
}

}  // namespace

int main() { return PlayInPage(); }

#else

// The process as it was started; with --data-home working in the player's
// own directory, which is made if need be. Nothing when that cannot be.
std::optional<platform::ProcessContext> Process(const CommandLine& line) {
  platform::ProcessContext process = platform::CurrentProcess(line.ProgramArguments);
  if (!line.DataHome) return process;
  std::string error;
  process.WorkingDirectory =
      platform::MakeDataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), error);
  if (process.WorkingDirectory.empty()) {
    Say(stderr, error);
    return std::nullopt;
  }
  return process;
}

// The report needs no terminal: it runs on a machine of its own and goes
// to standard output as text, into a pipe as well as onto the screen.
int PrintAdapterReport(std::vector<std::string> arguments, platform::TerminalOptions options) {
  platform::HeadlessBackend::Options machine;
  if (platform::WithEnvironment(options).Monochrome) machine.Display = platform::kMonochromeDisplay;
  platform::HeadlessBackend backend(machine);
  platform::Platform platform(backend, platform::CurrentProcess(std::move(arguments)));
  try {
    Program(platform);
  } catch (const platform::ProgramEnded& ended) {
    const std::string text = platform::PageTextAboveCursor(platform.Frame());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return ended.ExitCode;
  } catch (const platform::HeadlessStall&) {
  }
  Say(stderr, "kamrel: der Bericht blieb aus");
  return 1;
}

int Record(const CommandLine& line, const platform::TerminalOptions& options) {
  std::optional<platform::ProcessContext> started = Process(line);
  if (!started) return 1;
  platform::RecordingWriter writer;
  std::string error;
  if (!writer.Open(line.RecordFile, error)) {
    Say(stderr, "kamrel: " + error);
    return game::kUsageExitCode;
  }
  std::optional<platform::RecordingBackend> recorder;
  const int code = platform::RunInTerminal(
      std::move(*started), Program, options,
      [&](platform::TerminalBackend& terminal, platform::ProcessContext& process) {
        recorder.emplace(terminal, writer,
                         platform::DescribeProcess(process, game::RecordingScope()),
                         std::string(game::ProgramVersion()));
        process.RandomSeed = recorder->Header().Seed;
        return &*recorder;
      });
  if (!recorder) writer.Abandon();
  if (!writer.Failure().empty())
    Say(stderr, "kamrel: Aufzeichnung unvollständig: " + writer.Failure());
  return code;
}

int Replay(const CommandLine& line, const platform::TerminalOptions& options) {
  const std::string& file = line.ReplayFile;
  platform::RecordingReader reader;
  platform::ReplayDirectory directory;
  if (const std::optional<int> failed = OpenRecording(file, reader, directory)) return *failed;
  std::optional<platform::ReplayBackend> replay;
  const platform::RunEnd end = platform::RunOnTerminal(
      platform::ReplayProcess(reader.Header(), platform::CurrentProcess({}), game::RecordingScope(),
                              directory.Path()),
      Program, options, [&](platform::TerminalBackend& terminal, platform::ProcessContext&) {
        terminal.SetScratchDirectory(directory.Path());
        replay.emplace(reader, terminal);
        return &*replay;
      });
  directory.Remove();
  // A replay that a signal ended is over, and nothing more to tell.
  if (replay && end.Signal == 0) SayHowTheReplayEnded(*replay, reader.Header(), file);
  return platform::EndAs(end);
}

// A layer over the terminal or the window, whichever the program runs in.
using ScreenLayer = std::function<platform::PlatformBackend*(platform::PlatformBackend&,
                                                             platform::ProcessContext&)>;

// The program on the terminal or in a window, through `layer`; `scratch`,
// once the layer has named it, is a directory of the run's own that the
// terminal removes at a crash. A run that a signal ended is the caller's to
// end by it (EndAs).
platform::RunEnd RunOnScreen(const CommandLine& line, const platform::TerminalOptions& options,
                             platform::ProcessContext process, const ScreenLayer& layer,
                             const std::string* scratch = nullptr) {
  if (!line.Window) {
    return platform::RunOnTerminal(
        std::move(process), Program, options,
        [&](platform::TerminalBackend& terminal, platform::ProcessContext& context) {
          platform::PlatformBackend* runs_on = layer(terminal, context);
          if (scratch != nullptr && !scratch->empty()) terminal.SetScratchDirectory(*scratch);
          return runs_on;
        });
  }
#ifdef KAMREL_HAVE_WINDOW
  return platform::RunOnWindow(
      std::move(process), Program, {},
      [&](platform::WindowBackend& window, platform::ProcessContext& context) {
        return layer(window, context);
      });
#else
  (void)layer;
  Say(stderr, "kamrel: ohne Fenster gebaut (SDL2 fehlte)");
  return {.ExitCode = 1};
#endif
}

#ifdef KAMREL_HAVE_NET
using namespace kamrel::literals;

// What the player is told on the screen when a code did not open the door (CP437).
std::string CodeNote(platform::net::EnetGuest::Answer answer, int tries_left) {
  using Answer = platform::net::EnetGuest::Answer;
  if (answer == Answer::NewCode) {
    return std::string(" Falscher Code. Der Gastgeber zeigt jetzt einen neuen. "_cp);
  }
  return std::string(" Falscher Code. Noch "_cp) + std::to_string(tries_left) +
         std::string(tries_left == 1 ? " Versuch. "_cp : " Versuche. "_cp);
}

// ... and when what was typed is no code (CP437).
std::string NoCodeNote(std::string_view typed) {
  const auto digits =
      std::count_if(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
  return std::string(" Der Code hat "_cp) + std::to_string(platform::net::JoinCode::kDigits) +
         std::string(" Ziffern, eingegeben waren "_cp) + std::to_string(digits) + ". ";
}

// The session's figures, one line appended to `path`, for the network
// benchmark: the input delay, the waits the other machine held up, and how
// long this machine's keys took to reach the program (median and p95), in
// milliseconds; the outcome, and the frames dropped that proved nothing.
void WriteFigures(const char* path, const platform::net::LockstepBackend::Stats& stats,
                  platform::net::LockstepBackend::Outcome outcome) {
  std::vector<std::int64_t> keys = stats.KeyToProgramNs;
  std::sort(keys.begin(), keys.end());
  const auto ms = [](std::int64_t ns) {
    const std::int64_t tenths = (ns + 50'000) / 100'000;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  };
  const auto at = [&](double share) {
    return keys.empty()
               ? std::string("-")
               : ms(keys[std::min(keys.size() - 1, static_cast<std::size_t>(share * keys.size()))]);
  };
  const std::string line = "delay " + ms(stats.DelayNs) + " stalls " +
                           std::to_string(stats.Stalls) + " longest " + ms(stats.LongestStallNs) +
                           " keys " + std::to_string(keys.size()) + " median " + at(0.5) + " p95 " +
                           at(0.95) + " outcome " + std::to_string(static_cast<int>(outcome)) +
                           " dropped " + std::to_string(stats.Dropped) + "\n";
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fputs(line.c_str(), file);
    std::fclose(file);
  }
}

// A game on two machines: the host waits for its guest at the code box
// after the title; the guest asks for the code and joins the host's program.
int Together(const CommandLine& line, const platform::TerminalOptions& options) {
  const platform::net::ProgramIdentity identity{std::string(game::ProgramVersion()),
                                                std::string(game::BuildId())};
  platform::RecordingWriter writer;
  std::string error;
  if (!line.RecordFile.empty() && !writer.Open(line.RecordFile, error)) {
    Say(stderr, "kamrel: " + error);
    return game::kUsageExitCode;
  }
  std::optional<platform::RecordingBackend> recorder;
  const auto recorded = [&](platform::PlatformBackend& inner,
                            platform::ProcessContext& process) -> platform::PlatformBackend* {
    if (line.RecordFile.empty()) return &inner;
    recorder.emplace(inner, writer, platform::DescribeProcess(process, game::RecordingScope()),
                     std::string(game::ProgramVersion()));
    return &*recorder;
  };
  std::optional<platform::net::LockstepBackend> lockstep;
  platform::RunEnd end;
  if (line.Host) {
    // The page for a guest with only a browser, where this build has one.
    std::vector<std::uint8_t> page;
    if (const std::string found = platform::InstalledPage(); !found.empty()) {
      platform::ReadFileBytes(found, page);
    }
    std::unique_ptr<platform::net::HostDoor> door =
        platform::net::HostDoor::Open(line.Port != 0 ? line.Port : platform::net::kDefaultPort,
                                      identity, std::string(page.begin(), page.end()), error);
    if (!door) {
      Say(stderr, "kamrel: " + error);
      return 1;
    }
    std::optional<platform::ProcessContext> started = Process(line);
    if (!started) return 1;
    end = RunOnScreen(line, options, std::move(*started),
                      [&](platform::PlatformBackend& screen, platform::ProcessContext& process) {
                        const platform::RecordingHeader header = platform::DescribeMachine(
                            screen, platform::DescribeProcess(process, game::RecordingScope()),
                            std::string(game::ProgramVersion()));
                        process.RandomSeed = header.Seed;
                        lockstep.emplace(screen, header, *door);
                        return recorded(*lockstep, process);
                      });
  } else {
    std::string host;
    std::uint16_t port = 0;
    if (!platform::net::ParseHostAndPort(line.Join, host, port, error)) {
      Say(stderr, "kamrel: --join: " + error);
      return game::kUsageExitCode;
    }
    std::unique_ptr<platform::net::EnetGuest> guest =
        platform::net::EnetGuest::Connect(host, port, identity, error);
    if (!guest) {
      Say(stderr, "kamrel: " + error);
      return 1;
    }
    platform::RecordingReader reader;
    std::optional<platform::ReplayDirectory> directory;
    std::string scratch;
    end = RunOnScreen(
        line, options, platform::CurrentProcess({}),
        [&](platform::PlatformBackend& screen,
            platform::ProcessContext& process) -> platform::PlatformBackend* {
          // The connection is served while the code is typed.
          platform::net::WaitingRoom room(screen, *guest);
          std::string note;
          for (;;) {
            const std::optional<std::string> typed = game::AskJoinCode(room, process, note);
            if (!typed) {
              if (guest->Lost()) error = "der Gastgeber hat die Verbindung beendet";
              return nullptr;
            }
            const std::optional<platform::net::JoinCode> join =
                platform::net::JoinCode::Parse(*typed);
            if (!join) {
              note = NoCodeNote(*typed);
              continue;
            }
            const platform::net::EnetGuest::Answer answer = guest->TryCode(*join, error);
            if (answer == platform::net::EnetGuest::Answer::Welcome) break;
            if (answer == platform::net::EnetGuest::Answer::Refused) return nullptr;
            note = CodeNote(answer, guest->TriesLeft());
          }
          if (!reader.Open(guest->Recording(), game::RecordingScope(), error)) {
            error = "die Aufzeichnung des Gastgebers " + error;
            return nullptr;
          }
          directory.emplace();
          if (!directory->Make(reader.Header().Files, error)) return nullptr;
          scratch = directory->Path();
          process = platform::ReplayProcess(reader.Header(), process, game::RecordingScope(),
                                            directory->Path());
          lockstep.emplace(screen, reader, guest->Welcomed(), *guest);
          return recorded(*lockstep, process);
        },
        &scratch);
    // Removed before a signal ends the process, which runs nothing after.
    directory.reset();
    if (!lockstep) {
      if (!error.empty() && end.Signal == 0) Say(stderr, "kamrel: " + error);
      return platform::EndAs(end);
    }
  }
  // A run that a signal ended is over, and nothing more to tell.
  if (end.Signal != 0) return platform::EndAs(end);
  if (recorder && !writer.Failure().empty()) {
    Say(stderr, "kamrel: Aufzeichnung unvollständig: " + writer.Failure());
  }
  if (lockstep && !lockstep->Report().empty()) Say(stderr, "kamrel: " + lockstep->Report());
  if (const char* figures = std::getenv("KAMREL_NET_FIGURES"); figures != nullptr && lockstep) {
    WriteFigures(figures, lockstep->Measured(), lockstep->Result());
  }
  return end.ExitCode;
}
#endif

int Window(const CommandLine& line) {
  std::optional<platform::ProcessContext> process = Process(line);
  if (!process) return 1;
  return platform::EndAs(RunOnScreen(
      line, {}, std::move(*process),
      [](platform::PlatformBackend& window, platform::ProcessContext&) { return &window; }));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine line = game::ParseCommandLine(args);
  switch (line.What) {
    case CommandLine::Action::Help:
      std::fwrite(game::UsageText().data(), 1, game::UsageText().size(), stdout);
      return 0;
    case CommandLine::Action::Version: Say(stdout, game::VersionText()); return 0;
    case CommandLine::Action::Error:
      Say(stderr, line.Error);
      Say(stderr, game::UsageHint());
      return game::kUsageExitCode;
    case CommandLine::Action::Play: break;
  }
  platform::TerminalOptions options;
  options.Monochrome = line.Monochrome;
  if (line.Host || !line.Join.empty()) {
#ifdef KAMREL_HAVE_NET
    return Together(line, options);
#else
    Say(stderr, "kamrel: ohne Spiel zu zweit gebaut (ENet oder libsodium fehlte)");
    return 1;
#endif
  }
  if (line.Window) return Window(line);
  if (!line.ReplayFile.empty()) return Replay(line, options);
  if (!line.RecordFile.empty()) return Record(line, options);
  if (screen::AdapterReportAsked(line.ProgramArguments)) {
    return PrintAdapterReport(line.ProgramArguments, options);
  }
  std::optional<platform::ProcessContext> process = Process(line);
  if (!process) return 1;
  return platform::RunInTerminal(std::move(*process), Program, options);
}

#endif
