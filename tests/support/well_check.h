// The agreement a test can demand of the well between two moves: every
// locked block, every falling block and every row count agree with each
// other and with what the page shows.
#pragma once

#include <array>
#include <string>

#include "game/game.h"
#include "game/well.h"
#include "platform/machine/platform.h"

namespace kamrel::testing {

// Empty when the well's cells and row counts agree with each other and with
// the pieces in it, else what does not. `in_well` tells which slots' pieces
// are in the well, unlocked: both while a turn waits for its tick.
std::string CheckWellModel(const game::Well& well, const std::array<game::PieceSlot, 2>& slots,
                           std::array<bool, 2> in_well = {true, true});

// The same, and the page shows what the well holds.
std::string CheckWell(const game::Game& game, const platform::Platform& machine,
                      std::array<bool, 2> in_well = {true, true});

// True while the turn loop waits for a tick during play: the only moment
// the runtime checks Ctrl-Break while the operating system does not.
bool WaitingForTick(const platform::Platform& machine);

}  // namespace kamrel::testing
