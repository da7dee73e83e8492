/*
 * Walks the machine's network interfaces for an IPv4 address to show the guest, and falls back to
 * the host name, then to "localhost".
 */
#include "platform/backends/lockstep/reachable_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace kamrel::platform::net {

std::string ReachableAddress() {
  ifaddrs* list = nullptr;
  std::string found;
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* i = list; i != nullptr && found.empty(); i = i->ifa_next) {
      // An interface may have no address at all, so the null test must come before the family is
      // read.
      if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
      if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) != nullptr) found = text;
    }
    freeifaddrs(list);
  }
  if (found.empty()) {
    char name[256] = {};
    // One byte is held back so that a name cut short still ends in a zero.
    found = gethostname(name, sizeof(name) - 1) == 0 ? name : "localhost";
  }
  return found;
}

}  // namespace kamrel::platform::net
