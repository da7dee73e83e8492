// The program's entry: the command line chooses what runs.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/command_line.h"
#include "game/program.h"
#include "platform/current_process.h"
#include "platform/data_home.h"
#include "platform/headless_backend.h"
#include "platform/page_text.h"
#include "platform/recorded_game.h"
#include "platform/recording_backend.h"
#include "platform/replay_backend.h"
#include "platform/terminal/terminal_main.h"
#ifdef KAMREL_HAVE_WINDOW
#include "platform/window/window_main.h"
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
      [&](platform::TerminalBackend& terminal,
          platform::ProcessContext& process) -> platform::PlatformBackend& {
        recorder.emplace(terminal, writer,
                         platform::DescribeProcess(process, game::RecordingScope()),
                         std::string(game::ProgramVersion()));
        process.RandomSeed = recorder->Header().Seed;
        return *recorder;
      });
  if (!recorder) writer.Abandon();
  if (!writer.Failure().empty())
    Say(stderr, "kamrel: Aufzeichnung unvollständig: " + writer.Failure());
  return code;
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

int Replay(const CommandLine& line, const platform::TerminalOptions& options) {
  const std::string& file = line.ReplayFile;
  platform::RecordingReader reader;
  std::string error;
  if (!reader.Load(file, game::RecordingScope(), error)) {
    Say(stderr, "kamrel: " + file + " " + error);
    return game::kUsageExitCode;
  }
  platform::ReplayDirectory directory;
  if (!directory.Make(reader.Header().Files, error)) {
    Say(stderr, "kamrel: " + error);
    return 1;
  }
  std::optional<platform::ReplayBackend> replay;
  const platform::TerminalEnd end =
      platform::RunOnTerminal(platform::ReplayProcess(reader.Header(), platform::CurrentProcess({}),
                                                      game::RecordingScope(), directory.Path()),
                              Program, options,
                              [&](platform::TerminalBackend& terminal,
                                  platform::ProcessContext&) -> platform::PlatformBackend& {
                                terminal.SetScratchDirectory(directory.Path());
                                replay.emplace(reader, terminal);
                                return *replay;
                              });
  directory.Remove();
  // A replay that a signal ended is over, and nothing more to tell.
  if (replay && end.Signal == 0) SayHowTheReplayEnded(*replay, reader.Header(), file);
  return platform::EndAs(end);
}

int Window(const CommandLine& line) {
#ifdef KAMREL_HAVE_WINDOW
  std::optional<platform::ProcessContext> process = Process(line);
  if (!process) return 1;
  return platform::RunInWindow(std::move(*process), Program);
#else
  (void)line;
  Say(stderr, "kamrel: ohne Fenster gebaut (SDL2 fehlte)");
  return 1;
#endif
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
