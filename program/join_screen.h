// The join screen of a game on two machines, both halves. The host's: the
// box over its page, while its program waits at the door, that says how to
// join and who is there, as the door reports it. The guest's: its question
// for the host's join code, asked before the joint program starts, a
// program of its own on the machine's screen with the toolkit's input box,
// asked again until the host lets the guest in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backends/lockstep/door_state.h"
#include "platform/backends/lockstep/guest_link.h"
#include "platform/backends/lockstep/meeting.h"
#include "platform/machine/platform.h"
#include "platform/machine/platform_backend.h"

namespace kamrel::program {

// What this program says it is to the other machine.
platform::net::ProgramIdentity ThisProgram();

// The lines of the host's box (CP437).
std::vector<std::string> HostBoxLines(const platform::net::DoorState& door);

// The host's box, framed and centred over the program's page.
class HostBox final : public platform::net::DoorScreen {
 public:
  std::vector<std::uint8_t> Over(std::span<const std::uint8_t> page, int cols, int rows,
                                 const platform::net::DoorState& door) const override;
};

// What the code box asks for (CP437): the host's join code, or its code
// for watchers.
struct CodeQuestion {
  std::string_view Prompt;
  std::string_view Title;
};
extern const CodeQuestion kJoinQuestion;
extern const CodeQuestion kWatchQuestion;

// The code as typed, or nothing when the player gives up (Esc, Ctrl-C).
// `note` (CP437), unless empty, is shown first: why the last code failed.
std::optional<std::string> AskJoinCode(platform::PlatformBackend& backend,
                                       platform::ProcessContext process, std::string_view note,
                                       const CodeQuestion& question = kJoinQuestion);

// What the player is told on the screen (CP437) when a code did not open
// the door, with the tries left; and when what was typed is no code.
std::string WrongCodeNote(int tries_left);
std::string NoCodeNote(std::string_view typed);

// Asks for the code on `screen` until `guest`'s host lets it in: true then.
// False when the player gives up or the host has gone or refused, with
// `error` (German, UTF-8) saying why where there is more to say.
bool AskUntilWelcome(platform::PlatformBackend& screen, const platform::ProcessContext& process,
                     platform::net::GuestLink& guest, std::string& error);

}  // namespace kamrel::program
