#include "platform/host/data_directories.h"

#include <limits.h>
#include <sys/stat.h>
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

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The directory of `program`, with its slash ("" for a bare name).
std::string DirectoryOf(const std::string& program) {
  return program.substr(0, program.size() - FileName(program).size());
}

std::string Self() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self));
  return n > 0 && n < PATH_MAX ? std::string(self, n) : std::string();
}

}  // namespace

std::vector<std::string> DataDirectoriesFor(const std::string& executable) {
  std::vector<std::string> list;
  if (executable.empty()) return list;
  const std::string program = NormalPath(executable);
  const std::string directory = DirectoryOf(program);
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

std::vector<std::string> InstalledDataDirectories() { return DataDirectoriesFor(Self()); }

std::string PageFor(const std::string& executable) {
  if (executable.empty()) return "";
  // A build tree links its own web build's page beside its programs, as it
  // links the data.
  const std::string beside = DirectoryOf(NormalPath(executable)) + KAMREL_SOURCE_PAGE_LINK;
  if (IsFile(beside)) return beside;
  for (const std::string& dir : DataDirectoriesFor(executable)) {
    if (IsFile(dir + "web/kamrel.html")) return dir + "web/kamrel.html";
  }
  const std::string packaged = "/usr/share/kamrel/web/kamrel.html";
  return IsFile(packaged) ? packaged : "";
}

std::string InstalledPage() { return PageFor(Self()); }

}  // namespace kamrel::platform
