// Where the host tells its guest to come.
#pragma once

#include <string>

namespace kamrel::platform::net {

// The address a guest on the same network would reach: the first of this
// machine's IPv4 addresses that is up and no loopback, else its name.
std::string ReachableAddress();

}  // namespace kamrel::platform::net
