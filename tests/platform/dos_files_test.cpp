#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>

namespace kamrel::platform {
namespace {

class DosFilesTest : public ::testing::Test {
 protected:
  DosFilesTest() : dir_(MakeDir()), files_(dir_.string()) {}
  ~DosFilesTest() override { std::filesystem::remove_all(dir_); }

  static std::filesystem::path MakeDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kamrel-files-XXXXXX").string();
    return mkdtemp(pattern.data());
  }

  std::filesystem::path dir_;
  DosFiles files_;
};

TEST_F(DosFilesTest, RecordsGoInAndComeBackAtTheirPositions) {
  std::uint16_t handle = 0;
  ASSERT_EQ(files_.Create("KAMSCORE.DAT", 0, handle), 0);
  const std::array<std::uint8_t, 4> record{1, 2, 3, 4};
  std::uint16_t count = 0;
  ASSERT_EQ(files_.Write(handle, record, count), 0);
  EXPECT_EQ(count, 4);
  std::uint32_t position = 0;
  ASSERT_EQ(files_.Seek(handle, 0, DosSeek::FromEnd, position), 0);
  EXPECT_EQ(position, 4u);
  ASSERT_EQ(files_.Seek(handle, 1, DosSeek::FromStart, position), 0);
  std::array<std::uint8_t, 8> back{};
  ASSERT_EQ(files_.Read(handle, back, count), 0);
  EXPECT_EQ(count, 3);  // a short read is no error
  EXPECT_EQ(back[0], 2);
  EXPECT_EQ(files_.Close(handle), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "KAMSCORE.DAT"));  // the name as given
}

TEST_F(DosFilesTest, FailuresAnswerWithTheDosCodes) {
  std::uint16_t handle = 0;
  EXPECT_EQ(files_.Open("missing.dat", DosAccess::Read, handle), dos_error::kFileNotFound);
  EXPECT_EQ(files_.ExtendedError().Code, dos_error::kFileNotFound);
  EXPECT_EQ(files_.Open("no/such/dir.dat", DosAccess::Read, handle), dos_error::kPathNotFound);
  EXPECT_EQ(files_.Open(".", DosAccess::Read, handle), dos_error::kAccessDenied);
  EXPECT_EQ(files_.Close(77), dos_error::kInvalidHandle);
  EXPECT_EQ(files_.Delete("missing.dat"), dos_error::kFileNotFound);
}

TEST_F(DosFilesTest, AFullDiskIsReportedNotSwallowed) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::uint16_t handle = 0;
  ASSERT_EQ(files_.Open("/dev/full", DosAccess::Write, handle), 0);
  const std::array<std::uint8_t, 560> table{};
  std::uint16_t count = 0;
  EXPECT_EQ(files_.Write(handle, table, count), dos_error::kDiskFull);
  EXPECT_EQ(count, 0);
  files_.Close(handle);
}

TEST_F(DosFilesTest, UniqueFilesGetNewNamesInTheirDirectory) {
  std::uint16_t first = 0, second = 0;
  std::string first_name, second_name;
  ASSERT_EQ(files_.CreateUnique("", 0, first, first_name), 0);
  ASSERT_EQ(files_.CreateUnique("", 0, second, second_name), 0);
  EXPECT_NE(first_name, second_name);
  EXPECT_TRUE(std::filesystem::exists(dir_ / first_name));
  files_.Close(first);
  files_.Close(second);
  EXPECT_EQ(files_.Delete(first_name), 0);
}

}  // namespace
}  // namespace kamrel::platform
