/*
 * Reads the host's monotonic clock as a single nanosecond count, and its realtime clock, set back
 * by a given span, as a local calendar date and time of day.
 */
#include "platform/machine/host_clock.h"

#include <time.h>

#include <algorithm>

namespace kamrel::platform {

std::int64_t HostMonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

CivilTime HostLocalTime(std::int64_t ns_ago) {
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  // The span comes off before the split into seconds and hundredths, so a borrow carries through:
  // 10.2 s less 0.5 s gives second 9 and hundredths 70.
  const std::int64_t ns = std::int64_t{real.tv_sec} * 1'000'000'000 + real.tv_nsec - ns_ago;
  const time_t seconds = static_cast<time_t>(ns / 1'000'000'000);
  tm local{};
  localtime_r(&seconds, &local);
  CivilTime result;
  result.Date = {static_cast<std::uint16_t>(local.tm_year + 1900),
                 static_cast<std::uint16_t>(local.tm_mon + 1),
                 static_cast<std::uint16_t>(local.tm_mday)};
  // A leap second reads as the second before it, as DOS knew no 60.
  result.Time = {static_cast<std::uint16_t>(local.tm_hour),
                 static_cast<std::uint16_t>(local.tm_min),
                 static_cast<std::uint16_t>(std::min(local.tm_sec, 59)),
                 static_cast<std::uint16_t>(ns % 1'000'000'000 / 10'000'000)};
  return result;
}

}  // namespace kamrel::platform
