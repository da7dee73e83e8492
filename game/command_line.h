// The program's command line: its own options, taken apart from the
// parameters that reach the program as they always did (/ShowAdapter).
// Texts here are for standard output and standard error, so UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kamrel::game {

// The exit code of a command line the program cannot take.
inline constexpr int kUsageExitCode = 2;

struct CommandLine {
  enum class Action : std::uint8_t { Play, Help, Version, Error };
  Action What = Action::Play;
  bool Monochrome = false;
  bool Window = false;     // a window of its own instead of the terminal
  bool DataHome = false;   // the files in a directory of the user's own, not the current one
  std::string RecordFile;  // "" = no recording
  std::string ReplayFile;  // "" = no replay
  bool Host = false;       // wait for a second player on another machine
  std::uint16_t Port = 0;  // where the host listens; 0: the default port
  std::string Join;        // "HOST[:PORT]" of the host to join; "" = none
  std::string Watch;       // "HOST[:PORT]" of the host whose game to watch; "" = none
  // The hand the computer plays: "left", "right" or "both"; "" = none.
  std::string Partner;
  std::vector<std::string> ProgramArguments;
  std::string Error;  // Action::Error: one line naming what is wrong
};

// `args` without the program's own name. Help and version win over what
// follows them, as the first mistake does.
CommandLine ParseCommandLine(std::span<const std::string_view> args);

std::string_view UsageText();
// The line after an error: where to find the usage.
std::string_view UsageHint();
std::string VersionText();
// The version alone, as a recording notes it.
std::string_view ProgramVersion();
// What the program was built from: two machines play together only when
// their programs agree on it as on the version.
std::string_view BuildId();

}  // namespace kamrel::game
