// A game's figures for the network benchmark, written where the
// environment's KAMREL_NET_FIGURES names a file (the page says them when
// its address asks, ?figures).
#pragma once

#include <string>

#include "platform/backends/lockstep/lockstep_backend.h"

namespace kamrel::program {

// One line: the input delay, the waits the other machine held up, and how
// long this machine's keys took to reach the program (median and p95), in
// milliseconds; the outcome, and the frames dropped that proved nothing.
std::string FiguresLine(const platform::net::LockstepBackend::Stats& stats,
                        platform::net::LockstepBackend::Outcome outcome);

// The line appended to `path`.
void WriteFigures(const char* path, const platform::net::LockstepBackend::Stats& stats,
                  platform::net::LockstepBackend::Outcome outcome);

}  // namespace kamrel::program
