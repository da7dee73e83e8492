// The way between the two machines: ENet over UDP (enet_endpoint.h), the
// sealed link once two have met (enet_link.h), the host's door
// (enet_door.h) and the guest (enet_guest.h). What they share is here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kamrel::platform::net {

inline constexpr std::uint16_t kDefaultPort = 6437;
inline constexpr int kTriesPerCode = 5;
inline constexpr int kRoundTrips = 10;
inline constexpr std::int64_t kMinimumDelayNs = 25'000'000;
// ENet's patience with a silent peer, in milliseconds: while the code is
// typed both sides answer ENet's pings, so a guest gone is noticed within
// seconds; in play the lockstep layer's own watch on silence comes first.
inline constexpr std::uint32_t kMeetingPatienceMs = 4'000;
inline constexpr std::uint32_t kPlayPatienceMs = 30'000;

// What both machines must share exactly.
struct ProgramIdentity {
  std::string Version;
  std::string Build;
};

// "KAMREL 1.2 (Bau …)"
std::string IdentityText(const std::string& version, const std::string& build);

// D from the round trips measured: max(25 ms, p95 / 2 + jitter + 25 ms),
// the jitter being half the spread of the round trips.
std::int64_t InputDelayNs(std::vector<std::int64_t> round_trips_ns);

// "HOST" or "HOST:PORT" (the default port when none); false with `error`
// (German) for a port that is no number from 1 to 65535.
bool ParseHostAndPort(std::string_view text, std::string& host, std::uint16_t& port,
                      std::string& error);

}  // namespace kamrel::platform::net
