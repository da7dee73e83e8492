// A directory of its own for a test that works with real files, removed
// with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kamrel::testing {

class ScratchDir {
 public:
  ScratchDir();
  // One below `parent` rather than in the temporary directory.
  explicit ScratchDir(const std::filesystem::path& parent);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

  void Put(std::string_view name, std::string_view bytes) const;
  std::string Content(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // The names of the files in it, sorted.
  std::vector<std::string> Files() const;

 private:
  std::filesystem::path path_;
};

}  // namespace kamrel::testing
