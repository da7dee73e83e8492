// Where the program's own data files lie: installed with it, in
// <prefix>/share/kamrel/ beside <prefix>/bin/ or, as a Debian game does,
// in /usr/share/games/kamrel/ beside /usr/games/; and, for a program run
// from its build tree, the source tree's data/.
#pragma once

#include <string>
#include <vector>

namespace kamrel::platform {

// The directories that exist, best first, each ending with "/".
std::vector<std::string> InstalledDataDirectories();

// The same for a program at `executable`.
std::vector<std::string> DataDirectoriesFor(const std::string& executable);

}  // namespace kamrel::platform
