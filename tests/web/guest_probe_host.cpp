// The host's side of the browser's test of the page's WebSocket: serves
// the probe page (guest_probe.cpp) through the real host door on PORT,
// prints its code, lets the probe in with a recording, takes its Ready and
// inputs, and sends the end. Exit 0 with what it took on standard output.
//   guest_probe_host PAGE PORT
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backends/lockstep/host_door.h"
#include "platform/host/file_bytes.h"
#include "platform/machine/host_clock.h"

using namespace kamrel::platform;
using namespace kamrel::platform::net;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::vector<std::uint8_t> page;
  if (!ReadFileBytes(argv[1], page)) return 2;
  std::string error;
  std::unique_ptr<HostDoor> door =
      HostDoor::Open(static_cast<std::uint16_t>(std::atoi(argv[2])), {"1.2", "probe"},
                     std::string(page.begin(), page.end()), error);
  if (!door) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("code %s\n", door->Code().Digits().c_str());
  std::fflush(stdout);
  const std::int64_t until = HostMonotonicNs() + 60'000'000'000;
  PeerLink* link = nullptr;
  bool ready = false;
  std::size_t inputs = 0;
  while (HostMonotonicNs() < until) {
    pollfd wake{door->WakeFd(), POLLIN, 0};
    ::poll(&wake, 1, 10);
    if (link == nullptr) {
      if (door->Service()) {
        link = &door->Admit({.DelayNs = door->DelayNs(), .StartNs = 4242, .RecordingBytes = 3000},
                            std::string(3000, 'r'));
      }
      continue;
    }
    while (std::optional<Message> message = link->Receive()) {
      ready |= std::holds_alternative<Ready>(*message);
      if (const auto* got = std::get_if<Inputs>(&*message)) inputs = got->List.size();
    }
    if (!link->Failure().empty()) {
      std::printf("host: %s\n", link->Failure().c_str());
      return 1;
    }
    if (ready && inputs > 0) {
      link->Send(Leave{.Why = Leave::Reason::Ended, .AtNs = 777});
      link->Close();
      std::printf("host: ready, %zu inputs, delay %lld ms\n", inputs,
                  static_cast<long long>(door->DelayNs() / 1'000'000));
      return 0;
    }
  }
  std::printf("host: nobody came\n");
  return 1;
}
