#include "platform/temporary_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kamrel::platform {
namespace {

TEST(TemporaryFilesTest, DeleteAllRemovesExactlyTheListedFilesAndEmptiesTheTable) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kamrel-temp-XXXXXX").string();
  const std::filesystem::path dir = mkdtemp(pattern.data());
  for (const char* name : {"a", "b", "kept"}) std::ofstream(dir / name) << name;
  TemporaryFiles table;
  EXPECT_TRUE(table.Add((dir / "a").string()));
  EXPECT_TRUE(table.Add((dir / "b").string()));
  EXPECT_TRUE(table.Add((dir / "b").string()));  // listed once
  EXPECT_TRUE(table.Add((dir / "gone").string()));
  table.Remove((dir / "gone").string());
  EXPECT_EQ(table.Count(), 2u);
  table.DeleteAll();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_FALSE(std::filesystem::exists(dir / "b"));
  EXPECT_TRUE(std::filesystem::exists(dir / "kept"));
  std::filesystem::remove_all(dir);
}

TEST(TemporaryFilesTest, AFullTableAndAnOverlongPathAreRefused) {
  TemporaryFiles table;
  for (std::size_t i = 0; i < TemporaryFiles::kSlots; ++i) {
    ASSERT_TRUE(table.Add("/nowhere/" + std::to_string(i)));
  }
  EXPECT_FALSE(table.Add("/nowhere/one-more"));
  table.Remove("/nowhere/7");
  EXPECT_TRUE(table.Add("/nowhere/one-more"));
  EXPECT_FALSE(TemporaryFiles().Add(std::string(TemporaryFiles::kPathBytes, 'x')));
  EXPECT_FALSE(TemporaryFiles().Add(""));
}

}  // namespace
}  // namespace kamrel::platform
