#include "platform/host/data_directories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace kamrel::platform {
namespace {

// A program installed under a prefix finds the data installed beside it:
// share/kamrel/ for one in bin/, share/games/kamrel/ for a Debian game.
TEST(DataDirectoriesTest, AnInstalledProgramFindsTheDataBesideItsDirectory) {
  struct Case {
    const char* Program;
    const char* Data;
    bool Found;
  };
  for (const Case& c :
       {Case{"bin", "share/kamrel", true}, Case{"games", "share/games/kamrel", true},
        Case{"games", "share/kamrel", true}, Case{"bin", "share/games/kamrel", false}}) {
    SCOPED_TRACE(std::string(c.Program) + " and " + c.Data);
    const testing::ScratchDir dir;
    const std::filesystem::path& prefix = dir.Path();
    std::filesystem::create_directories(prefix / c.Program);
    std::filesystem::create_directories(prefix / c.Data);
    const std::vector<std::string> found =
        DataDirectoriesFor((prefix / c.Program / "kamrel").string());
    if (c.Found) {
      EXPECT_EQ(found, std::vector<std::string>{(prefix / c.Data).string() + "/"});
    } else {
      EXPECT_TRUE(found.empty());
    }
  }
  EXPECT_TRUE(DataDirectoriesFor("/nonexistent/bin/kamrel").empty());
  EXPECT_TRUE(DataDirectoriesFor("").empty());
}

// A build tree's program finds the source data through the link beside
// it, wherever the tree lies; the link beside another directory's program
// is not its own.
TEST(DataDirectoriesTest, TheLinkBesideTheProgramLeadsToTheSourceData) {
  namespace fs = std::filesystem;
  const testing::ScratchDir dir;
  const fs::path source = dir.Path() / "source" / "data";
  fs::create_directories(source);
  fs::create_directories(dir.Path() / "build" / "tests");
  fs::create_symlink(source, dir.Path() / "build" / "kamrel-source-data");
  EXPECT_EQ(DataDirectoriesFor((dir.Path() / "build" / "kamrel").string()),
            std::vector<std::string>{(dir.Path() / "build" / "kamrel-source-data").string() + "/"});
  EXPECT_TRUE(DataDirectoriesFor((dir.Path() / "build" / "tests" / "kamrel").string()).empty());
  fs::remove_all(source);
  EXPECT_TRUE(DataDirectoriesFor((dir.Path() / "build" / "kamrel").string()).empty());
}

TEST(DataDirectoriesTest, AProgramInTheBuildTreeFindsTheSourceData) {
  // The test itself runs from the build tree.
  const std::vector<std::string> found = InstalledDataDirectories();
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(std::filesystem::exists(found.back() + "FILEIO.ERR")) << found.back();
}

}  // namespace
}  // namespace kamrel::platform
