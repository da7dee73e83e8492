/*
 * Checks three path helpers against the real file system and the C++ library: NormalPath,
 * RemoveTree and TemporaryDirectory. NormalPath is compared with lexically_normal, on chosen paths
 * first and then on many random ones. The other two work in scratch directories, the last one by
 * changing TMPDIR for a while.
 */
#include "platform/host/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/scratch_dir.h"

namespace kamrel::platform {
namespace {

namespace fs = std::filesystem;

// The C++ library's lexical normal form, which it stands in for, is the
// reference -- but for a path of slashes alone, which g++'s library keeps.
std::string Reference(const std::string& path) {
  if (!path.empty() && path.find_first_not_of('/') == std::string::npos) return "/";
  return fs::path(path).lexically_normal().string();
}

TEST(PathsTest, APathIsMadeNormalAsTheCppLibraryMakesIt) {
  for (const char* path : {"",
                           "/",
                           "//",
                           "//a",
                           ".",
                           "./",
                           "..",
                           "../",
                           "a",
                           "a/",
                           "a/.",
                           "a/..",
                           "a/../",
                           "a/b/..",
                           "a/b/../",
                           "a/./b/../c",
                           "a//b",
                           "/..",
                           "/../a",
                           "../..",
                           "../a/..",
                           "a/../..",
                           "a/../../b",
                           "/usr/games/../share/kamrel",
                           "x/./.././y/",
                           "/a/b/../../..",
                           "./a/./"}) {
    EXPECT_EQ(NormalPath(path), Reference(path)) << '"' << path << '"';
  }
  // And every path of a few parts.
  std::mt19937 random(3);
  // The empty part makes doubled slashes. The generator's seed is fixed, so a path that fails
  // comes up again in the next run.
  const char* parts[] = {"a", "bc", ".", "..", ""};
  for (int i = 0; i < 20'000; ++i) {
    std::string path = random() % 3 == 0 ? "/" : "";
    // Up to five parts, with a slash after each but the last, which gets one half the time, so
    // paths with and without a final slash both occur.
    for (std::uint32_t n = random() % 6; n > 0; --n) {
      path += parts[random() % 5];
      if (n > 1 || random() % 2 == 0) path += '/';
    }
    ASSERT_EQ(NormalPath(path), Reference(path)) << '"' << path << '"';
  }
}

TEST(PathsTest, ATreeGoesWithEverythingInItButWhatItsLinksPointAt) {
  const testing::ScratchDir dir;
  fs::create_directories(dir.Path() / "tree/a/b");
  dir.Put("tree/a/b/file", "x");
  dir.Put("tree/top", "y");
  dir.Put("outside", "kept");
  fs::create_directory(dir.Path() / "kept");
  dir.Put("kept/inner", "kept too");
  // Both links lead out of the tree, one to a file and one to a directory. Only the links may go;
  // following the second would delete kept/inner.
  fs::create_symlink(dir.Path() / "outside", dir.Path() / "tree/link");
  fs::create_directory_symlink(dir.Path() / "kept", dir.Path() / "tree/a/dirlink");
  RemoveTree(dir / "tree");
  EXPECT_FALSE(fs::exists(dir.Path() / "tree"));
  EXPECT_EQ(dir.Content("outside"), "kept");
  EXPECT_EQ(dir.Content("kept/inner"), "kept too");
  // A link given is removed, and a plain file.
  fs::create_symlink(dir.Path() / "kept", dir.Path() / "link");
  // The same rule holds for the path given: the link is removed and its target stays.
  RemoveTree(dir / "link");
  EXPECT_FALSE(fs::is_symlink(dir.Path() / "link"));
  EXPECT_TRUE(dir.Exists("kept/inner"));
  RemoveTree(dir / "outside");
  EXPECT_FALSE(dir.Exists("outside"));
}

TEST(PathsTest, TheTemporaryDirectoryIsTmpdirWhereThatIsADirectory) {
  const testing::ScratchDir dir;
  dir.Put("file", "");
  const char* saved = std::getenv("TMPDIR");
  // Copied before the first setenv, which may make the pointer from getenv invalid. Afterwards
  // saved serves only to tell whether the variable was set.
  const std::string before = saved != nullptr ? saved : "";
  setenv("TMPDIR", dir.Path().c_str(), 1);
  EXPECT_EQ(TemporaryDirectory(), dir.Path().string());
  // This path exists but is a plain file, so it is refused with ENOTDIR. Clearing errno first
  // shows that the code comes from this call.
  setenv("TMPDIR", (dir / "file").c_str(), 1);
  errno = 0;
  EXPECT_EQ(TemporaryDirectory(), "");
  EXPECT_EQ(errno, ENOTDIR);
  // A variable that was not set is removed again, since one set to nothing would be a different
  // state for later tests.
  if (saved != nullptr) {
    setenv("TMPDIR", before.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace kamrel::platform
