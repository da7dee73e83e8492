// What two programs that run in step compare once a second: a hash of the
// page, the cursor and the key buffer with the hand of every key in it.
// The players compare theirs (lockstep_backend.h), a watcher its own with
// the host's (watcher_backend.h).
#pragma once

#include <cstdint>

#include "platform/machine/platform.h"

namespace kamrel::platform::net {

inline constexpr std::int64_t kHashEveryNs = 1'000'000'000;

std::uint64_t MachineHash(Platform& machine);

// The first moment after `now_ns` at which the next hash is due: each one
// at the first wait that reaches a whole second.
inline std::int64_t NextHashAt(std::int64_t now_ns) {
  return (now_ns / kHashEveryNs + 1) * kHashEveryNs;
}

}  // namespace kamrel::platform::net
