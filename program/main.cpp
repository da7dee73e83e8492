// The program's entry: the command line chooses the way to run.
#include <cstdio>
#include <string_view>
#include <vector>

#include "game/command_line.h"
#include "program/entry.h"
#include "program/ways.h"
#include "screen/adapter_report.h"

int main(int argc, char** argv) {
  using namespace kamrel;
  using game::CommandLine;
  // The program's own name is skipped. With `argc` 0 there is none to skip, and the range is empty
  // instead of starting past its end.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine line = game::ParseCommandLine(args);
  switch (line.What) {
    case CommandLine::Action::Help:
      std::fwrite(game::UsageText().data(), 1, game::UsageText().size(), stdout);
      return 0;
    case CommandLine::Action::Version: program::Say(stdout, game::VersionText()); return 0;
    case CommandLine::Action::Error:
      program::Say(stderr, line.Error);
      program::Say(stderr, game::UsageHint());
      return game::kUsageExitCode;
    case CommandLine::Action::Play: break;
  }
  // The first match wins. Host, Join and Watch stand before Window because they take the whole
  // line and choose between window and terminal themselves, through RunOnScreen; Host and Join
  // also see to RecordFile.
  if (line.Host) return program::Host(line);
  if (!line.Join.empty()) return program::Join(line);
  if (!line.Watch.empty()) return program::Watch(line);
  if (line.Window) return program::PlayInWindow(line);
  if (!line.ReplayFile.empty()) return program::Replay(line);
  if (!line.RecordFile.empty()) return program::Record(line);
  if (screen::AdapterReportAsked(line.ProgramArguments)) return program::PrintAdapterReport(line);
  // Reached when nothing above is asked for, so a bare command line plays here.
  return program::PlayInTerminal(line);
}
