#include "platform/host/data_directories.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace kamrel::platform {

namespace fs = std::filesystem;

namespace {

bool Inside(const fs::path& path, fs::path tree) {
  if (!tree.has_filename()) tree = tree.parent_path();
  return std::mismatch(tree.begin(), tree.end(), path.begin(), path.end()).first == tree.end();
}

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

std::string Self() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.string();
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
  if (Inside(program, fs::path(KAMREL_BUILD_TREE).lexically_normal())) {
    AddIfThere(list, fs::path(KAMREL_SOURCE_DATA));
  }
  return list;
}

std::vector<std::string> InstalledDataDirectories() { return DataDirectoriesFor(Self()); }

std::string PageFor(const std::string& executable) {
  std::vector<fs::path> places;
  const fs::path program = fs::path(executable).lexically_normal();
  if (!executable.empty() && Inside(program, fs::path(KAMREL_BUILD_TREE).lexically_normal())) {
    const std::string_view pages = KAMREL_WEB_PAGES;
    for (std::size_t at = 0; at <= pages.size();) {
      const std::size_t end = std::min(pages.find(':', at), pages.size());
      places.emplace_back(pages.substr(at, end - at));
      at = end + 1;
    }
  }
  for (const std::string& dir : DataDirectoriesFor(executable)) {
    places.push_back(fs::path(dir) / "web" / "kamrel.html");
  }
  places.emplace_back("/usr/share/kamrel/web/kamrel.html");
  for (const fs::path& place : places) {
    std::error_code error;
    if (fs::is_regular_file(place, error)) return place.string();
  }
  return "";
}

std::string InstalledPage() { return PageFor(Self()); }

}  // namespace kamrel::platform
