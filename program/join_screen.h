// The join screen of a game on two machines. The guest's half: its question
// for the host's join code, asked before the joint program starts, a
// program of its own on the machine's screen with the toolkit's input box,
// asked again until the host lets the guest in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/backends/lockstep/enet_guest.h"
#include "platform/machine/platform.h"
#include "platform/machine/platform_backend.h"

namespace kamrel::program {

// The code as typed, or nothing when the player gives up (Esc, Ctrl-C).
// `note` (CP437), unless empty, is shown first: why the last code failed.
std::optional<std::string> AskJoinCode(platform::PlatformBackend& backend,
                                       platform::ProcessContext process, std::string_view note);

// Asks for the code on `screen` until `guest`'s host lets it in: true then.
// False when the player gives up or the host has gone or refused, with
// `error` (German, UTF-8) saying why where there is more to say.
bool AskUntilWelcome(platform::PlatformBackend& screen, const platform::ProcessContext& process,
                     platform::net::EnetGuest& guest, std::string& error);

}  // namespace kamrel::program
