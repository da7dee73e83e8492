#include "platform/backends/lockstep/enet_session.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kamrel::platform::net {

std::string IdentityText(const std::string& version, const std::string& build) {
  return "KAMREL " + version + " (Bau " + build + ")";
}

std::int64_t InputDelayNs(std::vector<std::int64_t> round_trips_ns) {
  if (round_trips_ns.empty()) return kMinimumDelayNs;
  std::sort(round_trips_ns.begin(), round_trips_ns.end());
  const std::size_t rank =
      static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(round_trips_ns.size())));
  const std::int64_t p95 = round_trips_ns[std::max<std::size_t>(rank, 1) - 1];
  const std::int64_t jitter = (round_trips_ns.back() - round_trips_ns.front()) / 2;
  const std::int64_t delay = p95 / 2 + jitter + kMinimumDelayNs;
  // Whole milliseconds, rounded up: a little too much costs less than too little.
  return (std::max(kMinimumDelayNs, delay) + 999'999) / 1'000'000 * 1'000'000;
}

bool ParseHostAndPort(std::string_view text, std::string& host, std::uint16_t& port,
                      std::string& error) {
  port = kDefaultPort;
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || text.find(':') != colon) {
    host = text;
  } else {
    host = text.substr(0, colon);
    const std::string_view digits = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (failed != std::errc() || end != digits.data() + digits.size() || value < 1 ||
        value > 65535) {
      error = "„" + std::string(digits) + "“ ist kein Port (1 bis 65535)";
      return false;
    }
    port = static_cast<std::uint16_t>(value);
  }
  if (host.empty()) {
    error = "es fehlt der Rechner, auf dem der Gastgeber spielt";
    return false;
  }
  return true;
}

}  // namespace kamrel::platform::net
