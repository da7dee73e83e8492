// The ways to run on the terminal: play, record, replay; and the adapter
// report, which needs no terminal.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "game/program.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/machine/current_process.h"
#include "platform/machine/page_text.h"
#include "platform/recording/recording_backend.h"
#include "program/entry.h"
#include "program/screen.h"
#include "program/ways.h"

namespace kamrel::program {

int PlayInTerminal(const game::CommandLine& line) {
  std::optional<platform::ProcessContext> process = Process(line);
  if (!process) return 1;
  return platform::RunInTerminal(std::move(*process), ProgramFor(line), TerminalOptionsOf(line));
}

// It runs on a machine of its own and goes to standard output as text,
// into a pipe as well as onto the screen.
int PrintAdapterReport(const game::CommandLine& line) {
  platform::HeadlessBackend::Options machine;
  // What WithEnvironment makes of the command line's options decides, not the options alone. The
  // display has to be set before the backend is built from `machine`.
  if (platform::WithEnvironment(TerminalOptionsOf(line)).Monochrome) {
    machine.Display = platform::kMonochromeDisplay;
  }
  platform::HeadlessBackend backend(machine);
  platform::Platform platform(backend, platform::CurrentProcess(line.ProgramArguments));
  // Program is called directly here, so its end arrives as an exception. `platform` lives outside
  // the try block, which keeps the last frame readable in the handler. A stall, or a plain return
  // from Program, falls through to the message and exit code 1.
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

int Record(const game::CommandLine& line) {
  std::optional<platform::ProcessContext> started = Process(line);
  if (!started) return 1;
  platform::RecordingWriter writer;
  std::string error;
  // Opened before the terminal is taken over, so a file that cannot be written ends the run before
  // the program starts.
  if (!writer.Open(line.RecordFile, error)) {
    Say(stderr, "kamrel: " + error);
    return game::kUsageExitCode;
  }
  // Declared out here because the callback returns a pointer to it that the run goes on using
  // after the callback is over. It stands after `writer`, which it refers to, and so is destroyed
  // first.
  std::optional<platform::RecordingBackend> recorder;
  const int code = platform::RunInTerminal(
      std::move(*started), ProgramFor(line), TerminalOptionsOf(line),
      [&](platform::TerminalBackend& terminal, platform::ProcessContext& process) {
        recorder.emplace(terminal, writer,
                         platform::DescribeProcess(process, game::RecordingScope()),
                         std::string(game::ProgramVersion()));
        // The program must start from the seed the header holds; with another one, a replay from
        // that header would draw other random numbers than this run did.
        process.RandomSeed = recorder->Header().Seed;
        return &*recorder;
      });
  // No recorder means the callback never got to make one, so the opened recording has nothing to
  // hold and is given up.
  if (!recorder) writer.Abandon();
  // A failed recording is told but leaves the program's exit code as it was.
  if (!writer.Failure().empty())
    Say(stderr, "kamrel: Aufzeichnung unvollständig: " + writer.Failure());
  return code;
}

int Replay(const game::CommandLine& line) {
  const std::string& file = line.ReplayFile;
  platform::RecordingReader reader;
  platform::ReplayDirectory directory;
  // The file's path serves both as what to open and as the name to tell the player. A value in
  // `failed` is the exit code.
  if (const std::optional<int> failed = OpenRecording(file, file, reader, directory)) {
    return *failed;
  }
  std::optional<platform::ReplayBackend> replay;
  // The process is built from the recording's header and works in the scratch directory, not in
  // the player's own.
  const platform::RunEnd end =
      platform::RunOnTerminal(platform::ReplayProcess(reader.Header(), platform::CurrentProcess({}),
                                                      game::RecordingScope(), directory.Path()),
                              Program, TerminalOptionsOf(line),
                              [&](platform::TerminalBackend& terminal, platform::ProcessContext&) {
                                terminal.SetScratchDirectory(directory.Path());
                                replay.emplace(reader, terminal);
                                return &*replay;
                              });
  // Removed before EndAs, which may end the process by a signal and then leaves no destructor to
  // do it.
  directory.Remove();
  // A replay that a signal ended is over, and nothing more to tell.
  if (replay && end.Signal == 0) SayHowTheReplayEnded(*replay, reader.Header(), file);
  return platform::EndAs(end);
}

}  // namespace kamrel::program
