/*
 * Works out the program's data directory from two environment values and, on request, creates it.
 * DataHomeFor only composes the path; MakeDataHome takes that path, makes each level and then
 * checks the result.
 */
#include "platform/host/data_home.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/host/paths.h"
#include "platform/host/system_text.h"

namespace kamrel::platform {

namespace {

bool Absolute(const char* dir) { return dir != nullptr && dir[0] == '/'; }

}  // namespace

std::string DataHomeFor(const char* xdg_data_home, const char* home) {
  std::string base;
  if (Absolute(xdg_data_home)) {
    base = xdg_data_home;
  } else if (Absolute(home)) {
    // An XDG value that is null, empty or relative ends up here: home "/home/x" gives
    // "/home/x/.local/share/kamrel/".
    base = std::string(home) + "/.local/share";
  } else {
    return "";
  }
  return NormalPath(base + "/kamrel") + "/";
}

std::string MakeDataHome(const char* xdg_data_home, const char* home, std::string& error) {
  const std::string dir = DataHomeFor(xdg_data_home, home);
  if (dir.empty()) {
    error = "kamrel: kein Verzeichnis für die Dateien: weder XDG_DATA_HOME noch HOME nennt eines";
    return "";
  }
  // Level by level, as mkdir -p, but private: the XDG rule for what an
  // application makes there.
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
       slash = dir.find('/', slash + 1)) {
    const std::string level = dir.substr(0, slash);
    if (mkdir(level.c_str(), 0700) == 0 || errno == EEXIST) continue;
    error = "kamrel: " + level + " lässt sich nicht anlegen: " + SystemText(errno);
    return "";
  }
  struct stat info {};
  // EEXIST also comes back for a plain file of that name, so only this check proves a directory.
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "kamrel: " + dir.substr(0, dir.size() - 1) + " ist kein Verzeichnis";
    return "";
  }
  return dir;
}

}  // namespace kamrel::platform
