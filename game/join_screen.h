// The guest's question for the host's join code, asked before the joint
// program starts: a program of its own on the machine's screen, with the
// toolkit's input box.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/machine/platform.h"
#include "platform/machine/platform_backend.h"

namespace kamrel::game {

// The code as typed, or nothing when the player gives up (Esc, Ctrl-C).
// `note` (CP437), unless empty, is shown first: why the last code failed.
std::optional<std::string> AskJoinCode(platform::PlatformBackend& backend,
                                       platform::ProcessContext process, std::string_view note);

}  // namespace kamrel::game
