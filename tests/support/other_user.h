// The permissions of a player who is not the one running the tests: a
// child process that has dropped root (as nobody), or, where the tests do
// not run as root, the test's own user, for whom a file of mode 0 is just
// as unreadable.
#pragma once

#include <functional>
#include <string>

namespace kamrel::testing {

inline constexpr unsigned kNobody = 65534;

bool RunningAsRoot();

// Runs `body` in a child process as that player and gives back what it
// returned: "" when all went as it should, otherwise what did not; or how
// the child ended when it did not return.
std::string AsOtherPlayer(const std::function<std::string()>& body);

}  // namespace kamrel::testing
