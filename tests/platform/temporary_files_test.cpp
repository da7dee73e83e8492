#include "platform/host/temporary_files.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_dir.h"

namespace kamrel::platform {
namespace {

TEST(TemporaryFilesTest, DeleteAllRemovesExactlyTheListedFilesAndEmptiesTheTable) {
  const testing::ScratchDir dir;
  for (const char* name : {"a", "b", "kept"}) dir.Put(name, name);
  TemporaryFiles table;
  EXPECT_TRUE(table.Add(dir / "a"));
  EXPECT_TRUE(table.Add(dir / "b"));
  EXPECT_TRUE(table.Add(dir / "b"));  // listed once
  EXPECT_TRUE(table.Add(dir / "gone"));
  table.Remove(dir / "gone");
  EXPECT_EQ(table.Count(), 2u);
  table.DeleteAll();
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_FALSE(dir.Exists("a"));
  EXPECT_FALSE(dir.Exists("b"));
  EXPECT_TRUE(dir.Exists("kept"));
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
