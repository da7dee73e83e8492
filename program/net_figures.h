// A game's figures for the network benchmark, written where the
// environment's KAMREL_NET_FIGURES names a file.
#pragma once

#include "platform/backends/lockstep/lockstep_backend.h"

namespace kamrel::program {

// One line appended to `path`: the input delay, the waits the other
// machine held up, and how long this machine's keys took to reach the
// program (median and p95), in milliseconds; the outcome, and the frames
// dropped that proved nothing.
void WriteFigures(const char* path, const platform::net::LockstepBackend::Stats& stats,
                  platform::net::LockstepBackend::Outcome outcome);

}  // namespace kamrel::program
