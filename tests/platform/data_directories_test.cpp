#include "platform/data_directories.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace kamrel::platform {
namespace {

TEST(DataDirectoriesTest, AnInstalledProgramFindsShareBesideItsBinDirectory) {
  const testing::ScratchDir dir;
  const std::filesystem::path& prefix = dir.Path();
  std::filesystem::create_directories(prefix / "bin");
  std::filesystem::create_directories(prefix / "share" / "kamrel");
  EXPECT_EQ(DataDirectoriesFor((prefix / "bin" / "kamrel").string()),
            std::vector<std::string>{(prefix / "share" / "kamrel").string() + "/"});
  EXPECT_TRUE(DataDirectoriesFor("/nonexistent/bin/kamrel").empty());
  EXPECT_TRUE(DataDirectoriesFor("").empty());
}

TEST(DataDirectoriesTest, AProgramInTheBuildTreeFindsTheSourceData) {
  // The test itself runs from the build tree.
  const std::vector<std::string> found = InstalledDataDirectories();
  ASSERT_FALSE(found.empty());
  EXPECT_TRUE(std::filesystem::exists(found.back() + "FILEIO.ERR")) << found.back();
}

}  // namespace
}  // namespace kamrel::platform
