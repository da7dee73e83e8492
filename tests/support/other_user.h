// The permissions of a player who is not the one running the tests: a
// child process that has dropped root (as nobody, or as players made up
// for the test), or, where the tests do not run as root, the test's own
// user, for whom a file of mode 0 is just as unreadable.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace kamrel::testing {

inline constexpr unsigned kNobody = 65534;

bool RunningAsRoot();

struct Player {
  uid_t User = kNobody;
  gid_t Group = kNobody;
};

// Two players who share a group, with ids no account of the system has
// (so no file outside the test's is theirs); none where the tests cannot
// change their user (not root) or no free ids are found.
std::optional<std::vector<Player>> PlayersOfOneGroup(std::size_t count);

// Runs `body` in a child process as `player` (as nobody by default) and
// gives back what it returned: "" when all went as it should, otherwise
// what did not; or how the child ended when it did not return.
std::string AsPlayer(const Player& player, const std::function<std::string()>& body);
std::string AsOtherPlayer(const std::function<std::string()>& body);

// A directory that every user may reach: TMPDIR where each directory down
// to it may be searched by all, else /tmp. Scratch directories for other
// players go below it, wherever the tests' own tree lies.
std::filesystem::path SearchableTemp();

// What the program reads besides its working directory (FILEIO.ERR),
// copied where every player can read it: the source tree may lie where
// another cannot (a clone in a directory of mode 0700).
class SharedData {
 public:
  SharedData();
  // For the process's data directories; ends with "/".
  std::string Path() const { return dir_.Path().string() + "/"; }

 private:
  ScratchDir dir_;
};

}  // namespace kamrel::testing
