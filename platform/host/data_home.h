// A directory of the player's own for the program's files, where the XDG
// base directories put an application's data: $XDG_DATA_HOME/kamrel/, or
// ~/.local/share/kamrel/ where XDG_DATA_HOME is unset, empty or relative.
// The desktop's menu starts the program there, since the current directory
// it would get is no place for high scores.
#pragma once

#include <string>

namespace kamrel::platform {

// The directory for these two variables (null when unset), ending with
// "/"; "" when neither names an absolute directory.
std::string DataHomeFor(const char* xdg_data_home, const char* home);

// The same, made where it is missing, each new level for its owner only.
// "" with `error` (German, one line) when there is no such directory or it
// cannot be made.
std::string MakeDataHome(const char* xdg_data_home, const char* home, std::string& error);

}  // namespace kamrel::platform
