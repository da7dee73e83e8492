#include "platform/host/data_directories.h"

#include <limits.h>
#include <unistd.h>

#include "platform/host/paths.h"

namespace kamrel::platform {

namespace {

void AddIfThere(std::vector<std::string>& list, const std::string& dir) {
  if (!IsDirectory(dir)) return;
  std::string text = NormalPath(dir);
  if (text.empty() || text.back() != '/') text += '/';
  for (const std::string& known : list) {
    if (known == text) return;
  }
  list.push_back(std::move(text));
}

}  // namespace

std::vector<std::string> DataDirectoriesFor(const std::string& executable) {
  std::vector<std::string> list;
  if (executable.empty()) return list;
  const std::string program = NormalPath(executable);
  // The directory, with its slash ("" for a bare name), and the one above.
  const std::string directory = program.substr(0, program.size() - FileName(program).size());
  const std::string prefix = directory + "..";
  AddIfThere(list, prefix + "/share/kamrel");
  if (!directory.empty() && FileName(directory.substr(0, directory.size() - 1)) == "games") {
    AddIfThere(list, prefix + "/share/games/kamrel");
  }
  // Only a build tree has this link to the source tree's data/: no path of
  // the build is compiled in, so that two builds in two places agree.
  AddIfThere(list, directory + KAMREL_SOURCE_DATA_LINK);
  return list;
}

std::vector<std::string> InstalledDataDirectories() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self));
  return DataDirectoriesFor(n > 0 && n < PATH_MAX ? std::string(self, n) : std::string());
}

}  // namespace kamrel::platform
