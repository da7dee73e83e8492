#include "program/entry.h"

#include "game/command_line.h"
#include "game/partner/partner.h"
#include "game/program.h"

namespace kamrel::program {

void Program(platform::Platform& machine) { game::RunKamrel(machine); }

std::function<void(platform::Platform&)> ProgramWith(std::string_view partner, bool host) {
  const std::optional<game::partner::PartnerHands> hands =
      game::partner::PartnerHandsNamed(partner);
  if (!hands) return Program;
  game::partner::PartnerOptions options;
  options.Hands = *hands;
  options.Host = host;
  return [options](platform::Platform& machine) {
    game::partner::RunKamrelWithPartner(machine, options);
  };
}

std::function<void(platform::Platform&)> ProgramFor(const game::CommandLine& line) {
  return ProgramWith(line.Partner, line.Host);
}

void Say(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
}

std::optional<int> OpenRecording(const std::string& file, const std::string& name,
                                 platform::RecordingReader& reader,
                                 platform::ReplayDirectory& directory) {
  std::string error;
  if (!reader.Load(file, game::RecordingScope(), error)) {
    Say(stderr, "kamrel: " + name + " " + error);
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

}  // namespace kamrel::program
