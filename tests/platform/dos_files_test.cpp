#include "platform/dos_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"

namespace kamrel::platform {
namespace {

class DosFilesTest : public ::testing::Test {
 protected:
  DosFilesTest() : files_(dir_.Path().string()) {}

  std::uint16_t MakeFile(const std::string& name, std::string_view content) {
    dir_.Put(name, content);
    std::uint16_t handle = 0;
    EXPECT_EQ(files_.Open(name, DosAccess::ReadWrite, handle), 0);
    return handle;
  }

  unsigned Permissions(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(::stat((dir_ / name).c_str(), &info), 0);
    return info.st_mode & 0777;
  }

  testing::ScratchDir dir_;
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
  EXPECT_TRUE(dir_.Exists("KAMSCORE.DAT"));  // the name as given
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
  EXPECT_TRUE(dir_.Exists(first_name));
  files_.Close(first);
  files_.Close(second);
  EXPECT_EQ(files_.Delete(first_name), 0);
}

TEST(DosErrorTest, PosixErrorsBecomeTheDosCodesTheMessagesAreKeyedBy) {
  struct Case {
    int posix;
    std::uint16_t dos;
  };
  for (const Case& c : {Case{ENOENT, 2}, Case{ENOTDIR, 3}, Case{EMFILE, 4}, Case{EACCES, 5},
                        Case{EROFS, 5}, Case{EISDIR, 5}, Case{EBADF, 6}, Case{ENOSPC, 39},
                        Case{EDQUOT, 39}, Case{EEXIST, 80}, Case{EXDEV, 17}}) {
    EXPECT_EQ(DosErrorFromErrno(c.posix), c.dos) << c.posix;
    EXPECT_EQ(DescribeDosError(c.dos).Code, c.dos);
  }
  EXPECT_EQ(DescribeDosError(dos_error::kDiskFull), (ExtendedErrorInfo{39, 1, 4, 2}));
  EXPECT_EQ(DescribeDosError(dos_error::kFileNotFound), (ExtendedErrorInfo{2, 8, 3, 2}));
}

TEST_F(DosFilesTest, TemporaryFilesGoWhenTheServicesDoUnlessRenamedOrDeleted) {
  std::string swap_name, kept_name, deleted_name, lock_name;
  std::uint16_t swap = 0, kept = 0, deleted = 0, lock = 0;
  {
    DosFiles files(dir_.Path().string());
    ASSERT_EQ(files.CreateUnique("", 0, swap, swap_name), 0);
    ASSERT_EQ(files.CreateUnique("./", 0, kept, kept_name), 0);
    ASSERT_EQ(files.CreateUnique("", 0, deleted, deleted_name), 0);
    ASSERT_EQ(files.CreateUnique("", 0, lock, lock_name), 0);
    EXPECT_EQ(Permissions(swap_name), 0600u);
    EXPECT_EQ(kept_name.substr(0, 2), "./");
    EXPECT_EQ(files.Temporaries().Count(), 4u);
    ASSERT_EQ(files.Rename(kept_name, "KAMSCORE.DAT"), 0);
    ASSERT_EQ(files.Close(deleted), 0);
    ASSERT_EQ(files.Delete(deleted_name), 0);
    EXPECT_EQ(files.Temporaries().Count(), 2u);
  }
  EXPECT_FALSE(dir_.Exists(swap_name));
  EXPECT_FALSE(dir_.Exists(lock_name));
  EXPECT_TRUE(dir_.Exists("KAMSCORE.DAT"));
}

TEST_F(DosFilesTest, RenameReplacesTheOldFileAndReportsAMissingOne) {
  files_.Close(MakeFile("KAMSCORE.DAT", "old"));
  files_.Close(MakeFile("KAMSCORE.NEW", "new"));
  ASSERT_EQ(files_.Rename("KAMSCORE.NEW", "KAMSCORE.DAT"), 0);
  EXPECT_EQ(dir_.Content("KAMSCORE.DAT"), "new");
  EXPECT_FALSE(dir_.Exists("KAMSCORE.NEW"));
  EXPECT_EQ(files_.Rename("KAMSCORE.NEW", "KAMSCORE.DAT"), dos_error::kFileNotFound);
  EXPECT_EQ(files_.Rename("no/such/file", "KAMSCORE.DAT"), dos_error::kPathNotFound);
}

TEST_F(DosFilesTest, WholeTransfersFailWhenFewerBytesMove) {
  const std::uint16_t handle = MakeFile("REC.DAT", "abc");
  std::array<std::uint8_t, 4> record{};
  EXPECT_EQ(files_.ReadAll(handle, record), dos_error::kHandleEof);
  EXPECT_EQ(files_.ExtendedError(), DescribeDosError(dos_error::kHandleEof));
  std::uint32_t position = 0;
  ASSERT_EQ(files_.Seek(handle, 0, DosSeek::FromStart, position), 0);
  EXPECT_EQ(files_.ReadAll(handle, std::span(record).first(3)), 0);
  EXPECT_EQ(files_.Seek(handle, std::int64_t{1} << 33, DosSeek::FromStart, position),
            dos_error::kSeekError);
  EXPECT_EQ(files_.Seek(handle, -1, DosSeek::FromStart, position), dos_error::kSeekError);
  files_.Close(handle);
}

struct NameFaultCase {
  const char* name;
  FileFault fault;
  std::uint16_t open, create, remove;
};
void PrintTo(const NameFaultCase& c, std::ostream* os) { *os << c.name; }

class DosFilesNameFaultTest : public DosFilesTest,
                              public ::testing::WithParamInterface<NameFaultCase> {};

TEST_P(DosFilesNameFaultTest, AnInjectedFaultAnswersForItsFileOnly) {
  const NameFaultCase& c = GetParam();
  files_.Close(MakeFile("X.DAT", "x"));
  files_.Close(MakeFile("OTHER.DAT", "o"));
  files_.InjectFault({"X.DAT", c.fault});
  std::uint16_t handle = 0;
  EXPECT_EQ(files_.Open("X.DAT", DosAccess::Read, handle), c.open);
  EXPECT_EQ(files_.Create("X.DAT", 0, handle), c.create);
  if (c.create == 0) files_.Close(handle);
  EXPECT_EQ(files_.Delete("X.DAT"), c.remove);
  EXPECT_EQ(files_.ExtendedError().Code, c.remove == 0 ? c.create : c.remove);
  ASSERT_EQ(files_.Open("OTHER.DAT", DosAccess::Read, handle), 0);
  files_.Close(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DosFilesNameFaultTest,
    ::testing::Values(NameFaultCase{"MissingFile", FileFault::MissingFile, 2, 0, 2},
                      NameFaultCase{"MissingDirectory", FileFault::MissingDirectory, 3, 3, 3},
                      NameFaultCase{"AccessDenied", FileFault::AccessDenied, 5, 5, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosFilesTest, AFaultInjectedForSomeCallsIsGoneAfterThem) {
  files_.InjectFault({"", FileFault::AccessDenied, 0, 2});
  std::uint16_t handle = 0;
  std::string name;
  EXPECT_EQ(files_.CreateUnique("", 0, handle, name), dos_error::kAccessDenied);
  EXPECT_EQ(files_.Create("A.DAT", 0, handle), dos_error::kAccessDenied);
  EXPECT_EQ(files_.Create("A.DAT", 0, handle), 0);
  files_.Close(handle);
}

TEST_F(DosFilesTest, AnInjectedFullDiskStoresWhatFitsAndThenRefuses) {
  files_.InjectFault({"FULL.DAT", FileFault::DiskFull, 10, 1});
  std::uint16_t handle = 0;
  ASSERT_EQ(files_.Create("FULL.DAT", 0, handle), 0);
  const std::string data = "0123456789abcdef";
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  std::uint16_t count = 0;
  EXPECT_EQ(files_.Write(handle, bytes.first(6), count), 0);
  EXPECT_EQ(files_.Write(handle, bytes.first(6), count), dos_error::kDiskFull);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(files_.ExtendedError(), DescribeDosError(dos_error::kDiskFull));
  EXPECT_EQ(files_.WriteAll(handle, bytes.first(2)), 0);  // used up: the disk has room again
  files_.Close(handle);
  EXPECT_EQ(dir_.Content("FULL.DAT"),
            "0123450123"
            "01");
}

TEST_F(DosFilesTest, AnInjectedShortReadDeliversItsBytesAndThenAReadFault) {
  files_.InjectFault({"SHORT.DAT", FileFault::ShortRead, 5});
  const std::uint16_t handle = MakeFile("SHORT.DAT", "0123456789");
  std::array<std::uint8_t, 8> buffer{};
  std::uint16_t count = 0;
  EXPECT_EQ(files_.Read(handle, buffer, count), dos_error::kReadFault);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(files_.ReadAll(handle, std::span(buffer).first(2)), dos_error::kReadFault);
  files_.Close(handle);
}

}  // namespace
}  // namespace kamrel::platform
