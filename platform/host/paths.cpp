/*
 * Works on paths as text and removes directory trees. NormalPath and FileName look at the text
 * alone and never ask whether anything exists; the other functions ask the system. Removal
 * descends through directory descriptors, each name being taken relative to its open parent, and
 * goes on past what it cannot remove.
 */
#include "platform/host/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/host/environment.h"

namespace kamrel::platform {

namespace {

// Removes `name` in the directory `at` and all it holds.
void RemoveAt(int at, const char* name) {
  // Without a flag unlinkat removes files, and links themselves rather than their targets. EISDIR
  // is Linux's answer for a directory, the one case that goes on below.
  if (unlinkat(at, name, 0) == 0 || errno != EISDIR) return;
  const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    // fdopendir takes over the descriptor only when it succeeds; from then on closedir closes it.
    close(fd);
    return;
  }
  // Named first, removed after: a directory changed while it is read may
  // skip names.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  for (const std::string& inner : names) RemoveAt(dirfd(dir), inner.c_str());
  closedir(dir);
  // Works only on an empty directory, so an entry that could not be removed keeps its parents as
  // well.
  unlinkat(at, name, AT_REMOVEDIR);
}

}  // namespace

std::string NormalPath(std::string_view path) {
  if (path.empty()) return "";
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> parts;
  bool ends_as_directory = false;  // "a/", "a/." and "a/b/.." keep their last slash
  // `<=` gives the empty part behind a last slash its turn: "a/" yields "a", then "" at position
  // 2, which marks a directory.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      if (end < path.size()) continue;  // a doubled slash
      ends_as_directory = !parts.empty();
      break;
    }
    ends_as_directory = false;
    if (part == ".") {
      ends_as_directory = true;
    } else if (part != "..") {
      parts.push_back(part);
    } else if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
      ends_as_directory = true;
    } else if (!absolute) {
      // An absolute path drops the ".." instead, as nothing lies above the root: "/../a" becomes
      // "/a".
      parts.push_back(part);  // above where it starts: kept
    }
  }
  std::string normal = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) normal += '/';
    normal += parts[i];
  }
  if (parts.empty()) return absolute ? normal : ".";
  // A path ending in ".." gets no slash: "../" becomes "..".
  if (ends_as_directory && parts.back() != "..") normal += '/';
  return normal;
}

std::string_view FileName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string TemporaryDirectory() {
  const char* dir = nullptr;
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    // The first variable that is set decides, even when it names no directory; neither the next
    // one nor /tmp is tried then.
    if (dir == nullptr) dir = TrustedVariable(name);
  }
  const std::string path = dir != nullptr ? dir : "/tmp";
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "";
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return "";
  }
  return path;
}

void RemoveTree(const std::string& path) { RemoveAt(AT_FDCWD, path.c_str()); }

}  // namespace kamrel::platform
