// Where the program's own data files lie: installed with it, in
// <prefix>/share/kamrel/ beside <prefix>/bin/ or, as a Debian game does,
// in /usr/share/games/kamrel/ beside /usr/games/; and, for a program run
// from its build tree, the source tree's data/, which the build links
// beside it.
#pragma once

#include <string>
#include <vector>

namespace kamrel::platform {

// The directories that exist, best first, each ending with "/".
std::vector<std::string> InstalledDataDirectories();

// The same for a program at `executable`.
std::vector<std::string> DataDirectoriesFor(const std::string& executable);

// The page a program at `executable` serves to a guest with only a
// browser: for a program in its build tree its web build's (built from the
// same sources, linked beside it), else web/kamrel.html in its data
// directories, else /usr/share/kamrel/web/kamrel.html, where the package
// installs it. "" where there is none.
std::string PageFor(const std::string& executable);
std::string InstalledPage();

}  // namespace kamrel::platform
