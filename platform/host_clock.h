// The host's clocks, for the backends that run on real time.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace kamrel::platform {

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t HostMonotonicNs();

// The local date and time `ns_ago` nanoseconds before now.
CivilTime HostLocalTime(std::int64_t ns_ago);

}  // namespace kamrel::platform
