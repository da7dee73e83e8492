// The host's clocks, for the backends that run on real time.
#pragma once

#include <cstdint>

#include "platform/machine/platform.h"

namespace kamrel::platform {

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t HostMonotonicNs();

// The local date and time `ns_ago` nanoseconds before now.
CivilTime HostLocalTime(std::int64_t ns_ago);

// The host's monotonic clock less the time it stood still: the program's
// time stops while nobody can see it (a minimised window, a hidden tab)
// and goes on from where it stood.
class StoppableClock {
 public:
  std::int64_t NowNs() const {
    return (stopped_ ? stopped_since_ns_ : HostMonotonicNs()) - stood_ns_;
  }
  bool Stopped() const { return stopped_; }
  // Each is true when it changed something.
  bool Stop() {
    if (stopped_) return false;
    stopped_ = true;
    stopped_since_ns_ = HostMonotonicNs();
    return true;
  }
  bool Start() {
    if (!stopped_) return false;
    stopped_ = false;
    stood_ns_ += HostMonotonicNs() - stopped_since_ns_;
    return true;
  }
  // Moves the clock on by `ns` at once, as if that time had passed.
  void Skip(std::int64_t ns) {
    if (ns > 0) stood_ns_ -= ns;
  }

 private:
  bool stopped_ = false;
  std::int64_t stopped_since_ns_ = 0;
  std::int64_t stood_ns_ = 0;
};

}  // namespace kamrel::platform
