#include "platform/host/file_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/scratch_dir.h"

namespace kamrel::platform {
namespace {

// Longer than one read of the helper, so that the limit falls inside a read.
constexpr std::size_t kMost = 40'000;

TEST(FileBytesTest, AFileIsReadWholeUpToTheLimitAndNoFurther) {
  const testing::ScratchDir dir;
  struct Case {
    std::size_t size;
    bool read;
  };
  for (const Case c : {Case{0, true}, Case{kMost, true}, Case{kMost + 1, false}}) {
    SCOPED_TRACE(c.size);
    std::string content(c.size, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    dir.Put("f", content);
    // What was there before stays; the file comes after it.
    std::vector<std::uint8_t> bytes = {0xAA};
    errno = 0;
    EXPECT_EQ(ReadFileBytes(dir / "f", bytes, kMost), c.read);
    if (c.read) {
      EXPECT_EQ(std::string(bytes.begin() + 1, bytes.end()), content);
    } else {
      EXPECT_EQ(errno, EFBIG);
      EXPECT_EQ(bytes, std::vector<std::uint8_t>{0xAA});
    }
  }
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(ReadFileBytes(dir / "missing", bytes));
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileBytesTest, AWriteReplacesTheFileOrSaysWhyNot) {
  const testing::ScratchDir dir;
  dir.Put("f", "an older and longer content");
  ASSERT_TRUE(WriteFileBytes(dir / "f", std::string_view("new\0", 4)));
  EXPECT_EQ(dir.Content("f"), std::string("new\0", 4));
  EXPECT_FALSE(WriteFileBytes(dir / "no/such/dir", "x"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace kamrel::platform
