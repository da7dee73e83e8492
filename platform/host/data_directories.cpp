#include "platform/host/data_directories.h"

#include <filesystem>
#include <system_error>

namespace kamrel::platform {

namespace fs = std::filesystem;

namespace {

void AddIfThere(std::vector<std::string>& list, const fs::path& dir) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) return;
  std::string text = dir.lexically_normal().string();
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
  const fs::path program = fs::path(executable).lexically_normal();
  const fs::path prefix = program.parent_path() / "..";
  AddIfThere(list, prefix / "share" / "kamrel");
  if (program.parent_path().filename() == "games") {
    AddIfThere(list, prefix / "share" / "games" / "kamrel");
  }
  // Only a build tree has this link to the source tree's data/: no path of
  // the build is compiled in, so that two builds in two places agree.
  AddIfThere(list, program.parent_path() / KAMREL_SOURCE_DATA_LINK);
  return list;
}

std::vector<std::string> InstalledDataDirectories() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return DataDirectoriesFor(error ? std::string() : self.string());
}

}  // namespace kamrel::platform
