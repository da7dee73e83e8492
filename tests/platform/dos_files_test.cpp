#include "platform/machine/dos_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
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
  // A file size limit stands in for the disk: the write that passes it fails.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const sighandler_t old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::uint16_t handle = 0;
  ASSERT_EQ(files_.Create("KAMSCORE.DAT", 0, handle), 0);
  const std::array<std::uint8_t, 560> table{};
  std::uint16_t count = 0;
  EXPECT_EQ(files_.Write(handle, table, count), dos_error::kDiskFull);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(files_.WriteAll(handle, std::span(table).first(1)), dos_error::kDiskFull);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  files_.Close(handle);
}

// Whatever stands in a file's place that is no file is refused at once.
TEST_F(DosFilesTest, OnlyRegularFilesAreOpenedAndNothingWaits) {
  ASSERT_EQ(mkfifo((dir_ / "FIFO.DAT").c_str(), 0666), 0);
  std::filesystem::create_directory(dir_.Path() / "DIR.DAT");
  for (const char* name : {"FIFO.DAT", "DIR.DAT", "/dev/null"}) {
    SCOPED_TRACE(name);
    std::uint16_t handle = 0;
    for (DosAccess access : {DosAccess::Read, DosAccess::Write, DosAccess::ReadWrite}) {
      EXPECT_EQ(files_.Open(name, access, handle), dos_error::kAccessDenied);
    }
    EXPECT_EQ(files_.Create(name, 0, handle), dos_error::kAccessDenied);
    EXPECT_EQ(files_.TryLock(name, handle), dos_error::kAccessDenied);
  }
  EXPECT_EQ(files_.OpenHandles(), 0u);
}

TEST_F(DosFilesTest, ALockIsHeldByOneAtATimeAndNeverThroughALink) {
  std::uint16_t first = 0, second = 0;
  ASSERT_EQ(files_.TryLock("KAMSCORE.LCK", first), 0);
  EXPECT_EQ(files_.TryLock("KAMSCORE.LCK", second), dos_error::kLockViolation);
  EXPECT_EQ(files_.ExtendedError(), DescribeDosError(dos_error::kLockViolation));
  files_.Close(first);
  ASSERT_EQ(files_.TryLock("KAMSCORE.LCK", second), 0);
  files_.Close(second);
  // The directory's lock, one at a time as well, and apart from the file's.
  ASSERT_EQ(files_.TryLockDirectory("KAMSCORE.DAT", first), 0);
  EXPECT_EQ(files_.TryLockDirectory("KAMSCORE.TXT", second), dos_error::kLockViolation);
  ASSERT_EQ(files_.TryLock("KAMSCORE.LCK", second), 0);
  files_.Close(second);
  files_.Close(first);
  EXPECT_EQ(files_.TryLockDirectory("no/such/KAMSCORE.DAT", first), dos_error::kPathNotFound);
  // A dangling link would make its target wherever it points.
  const testing::ScratchDir elsewhere;
  std::filesystem::create_symlink(elsewhere.Path() / "made", dir_.Path() / "LINK.LCK");
  EXPECT_EQ(files_.TryLock("LINK.LCK", first), dos_error::kAccessDenied);
  EXPECT_FALSE(elsewhere.Exists("made"));
  EXPECT_EQ(files_.OpenHandles(), 0u);
}

TEST_F(DosFilesTest, SetEndCutsTheFileWhereItStands) {
  const std::uint16_t handle = MakeFile("KAMSCORE.TXT", "0123456789");
  const std::string_view head = "abc";
  ASSERT_EQ(files_.WriteAll(
                handle, std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size())),
            0);
  ASSERT_EQ(files_.SetEnd(handle), 0);
  EXPECT_EQ(files_.Commit(handle), 0);
  files_.Close(handle);
  EXPECT_EQ(dir_.Content("KAMSCORE.TXT"), "abc");
  EXPECT_EQ(files_.SetEnd(handle), dos_error::kInvalidHandle);
  EXPECT_EQ(files_.Commit(handle), dos_error::kInvalidHandle);
}

TEST_F(DosFilesTest, InjectedCommitFaultsAnswerAsWriteFaults) {
  files_.InjectFault({"KAMSCORE.*", FileFault::CommitFault, 0, 1});
  files_.InjectFault({"KAMSCORE.DAT", FileFault::EntryCommitFault, 0, 1});
  const std::uint16_t handle = MakeFile("KAMSCORE.DAT", "x");
  EXPECT_EQ(files_.Commit(handle), dos_error::kWriteFault);
  EXPECT_EQ(files_.Commit(handle), 0);
  EXPECT_EQ(files_.CommitEntry("KAMSCORE.TXT"), 0);
  EXPECT_EQ(files_.CommitEntry("KAMSCORE.DAT"), dos_error::kWriteFault);
  EXPECT_EQ(files_.CommitEntry("KAMSCORE.DAT"), 0);
  files_.Close(handle);
}

TEST_F(DosFilesTest, UniqueFilesGetNewNamesInTheirDirectory) {
  std::uint16_t first = 0, second = 0, beside = 0;
  std::string first_name, second_name, beside_name;
  ASSERT_EQ(files_.CreateUnique("", 0, first, first_name), 0);
  ASSERT_EQ(files_.CreateUnique("", 0, second, second_name), 0);
  ASSERT_EQ(files_.CreateBeside("KAMSCORE.DAT", beside, beside_name), 0);
  EXPECT_NE(first_name, second_name);
  EXPECT_TRUE(dir_.Exists(first_name));
  // Names a run left behind are told by their form: KAM, five, .TMP.
  EXPECT_EQ(first_name.size(), 12u);
  EXPECT_EQ(first_name.substr(0, 3), "KAM");
  EXPECT_EQ(first_name.substr(8), ".TMP");
  EXPECT_EQ(beside_name.substr(0, 17), "KAMSCORE.DAT.NEU-");
  EXPECT_EQ(beside_name.size(), 22u);
  EXPECT_EQ(Permissions(beside_name), 0600u);
  files_.Close(first);
  files_.Close(second);
  files_.Close(beside);
  EXPECT_EQ(files_.Delete(first_name), 0);
}

// A run killed at once leaves its new files behind; the next one finds
// them by their names, and leaves what is anyone's else or still in use.
TEST_F(DosFilesTest, FilesOfAKilledRunGoAndFilesInUseOrOfOthersStay) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DosFiles files(dir_.Path().string());
    std::uint16_t handle = 0;
    std::string name;
    files.CreateUnique("", 0, handle, name);
    files.CreateUnique("", 0, handle, name);
    files.CreateBeside("KAMSCORE.DAT", handle, name);
    [[maybe_unused]] const ssize_t n = write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  const auto left = [&](std::string_view prefix) {
    std::size_t n = 0;
    for (const std::string& name : dir_.Files()) n += name.starts_with(prefix) ? 1 : 0;
    return n;
  };
  ASSERT_EQ(left("KAMSCORE.DAT.NEU-"), 1u);
  ASSERT_EQ(left("KAM"), 3u);

  // In use by a run that lives (this one, through other services).
  DosFiles living(dir_.Path().string());
  std::uint16_t handle = 0;
  std::string in_use, beside_in_use;
  ASSERT_EQ(living.CreateUnique("", 0, handle, in_use), 0);
  ASSERT_EQ(living.CreateBeside("KAMSCORE.DAT", handle, beside_in_use), 0);
  // Names of the player's own that only look alike.
  for (const char* name : {"KAMINHOLZ", "KAM12345.TXT", "KAMABCDE.TMP.BAK", "KAMabcde.TMP"}) {
    dir_.Put(name, "mine");
  }
  // All of them old enough to be left over.
  const auto age = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      std::filesystem::last_write_time(
          entry.path(), std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    }
  };
  files_.DeleteAbandonedTemporaries("");
  EXPECT_EQ(left("KAM"), 9u) << "a file just made may not be locked yet";
  age();
  files_.DeleteAbandonedReplacements("KAMSCORE.DAT");
  EXPECT_EQ(left("KAMSCORE.DAT.NEU-"), 1u);
  EXPECT_TRUE(dir_.Exists(beside_in_use));
  files_.DeleteAbandonedTemporaries("./");
  const std::vector<std::string> expected_left = [&] {
    std::vector<std::string> names = {
        "KAM12345.TXT", "KAMABCDE.TMP.BAK", "KAMINHOLZ", "KAMabcde.TMP", in_use, beside_in_use};
    std::sort(names.begin(), names.end());
    return names;
  }();
  EXPECT_EQ(dir_.Files(), expected_left);
}

// A new file is locked before any other run can see it: one that tidies
// up after killed saves, looking all the while, never takes a file that a
// save is still making.
TEST_F(DosFilesTest, ANewFileBeingMadeIsNeverTakenForALeftOne) {
  constexpr int kFiles = 20'000;
  const int nameless = open(dir_.Path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (nameless < 0) GTEST_SKIP() << "this file system makes no nameless files to name later";
  close(nameless);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DosFiles making(dir_.Path().string());
    int taken = 0;
    for (int i = 0; i < kFiles; ++i) {
      std::uint16_t handle = 0;
      std::string name;
      // Taken before its lock, it cannot be locked or is gone.
      if (making.CreateBeside("KAMSCORE.DAT", handle, name) != 0) {
        ++taken;
        continue;
      }
      making.Close(handle);
      taken += making.Delete(name) != 0 ? 1 : 0;
    }
    _exit(std::min(taken, 255));
  }
  int status = 0;
  int rounds = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    files_.DeleteAbandonedReplacements("KAMSCORE.DAT");
    ++rounds;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "files taken while they were made, in " << rounds << " rounds of tidying";
  EXPECT_TRUE(dir_.Files().empty());
}

TEST_F(DosFilesTest, SwapFilesOfAnotherUserStay) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  dir_.Put("KAMAAAAA.TMP", "another player's");
  ASSERT_EQ(chown((dir_ / "KAMAAAAA.TMP").c_str(), 65534, 65534), 0);
  std::filesystem::last_write_time(
      dir_.Path() / "KAMAAAAA.TMP",
      std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  files_.DeleteAbandonedTemporaries("");
  EXPECT_TRUE(dir_.Exists("KAMAAAAA.TMP"));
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

// Storage beside the file system, as the browser's is: what it holds, who
// holds its lock, and what it answers to a store.
class StoredFiles final : public FileMirror {
 public:
  bool Mirrors(std::string_view name) const override { return name == "KAMSCORE.DAT"; }
  std::uint16_t Store(std::string_view name, std::span<const std::uint8_t> bytes) override {
    if (refusal != 0) return refusal;
    held[std::string(name)].assign(bytes.begin(), bytes.end());
    return 0;
  }
  bool TryAcquire(std::vector<File>& files) override {
    if (locked_elsewhere || locked) return false;
    locked = true;
    const auto table = held.find("KAMSCORE.DAT");
    files.push_back({"KAMSCORE.DAT", table != held.end() || unreadable, unreadable,
                     table != held.end() ? table->second : std::vector<std::uint8_t>{}});
    return true;
  }
  void Release() override { locked = false; }

  std::map<std::string, std::vector<std::uint8_t>> held;
  std::uint16_t refusal = 0;
  bool locked_elsewhere = false;
  bool locked = false;
  // It holds something that is not bytes in the table's place.
  bool unreadable = false;
};

TEST_F(DosFilesTest, AMirroredFileIsStoredBeforeItReplacesTheOldOne) {
  StoredFiles stored;
  files_.SetMirror(&stored);
  files_.Close(MakeFile("KAMSCORE.DAT", "old"));
  files_.Close(MakeFile("KAMSCORE.NEW", "new"));
  files_.Close(MakeFile("OTHER.NEW", "other"));
  // Refused: the file stays as it was, with the storage's reason.
  stored.refusal = dos_error::kDiskFull;
  EXPECT_EQ(files_.Rename("KAMSCORE.NEW", "KAMSCORE.DAT"), dos_error::kDiskFull);
  EXPECT_EQ(dir_.Content("KAMSCORE.DAT"), "old");
  EXPECT_TRUE(dir_.Exists("KAMSCORE.NEW"));
  stored.refusal = 0;
  ASSERT_EQ(files_.Rename("KAMSCORE.NEW", "KAMSCORE.DAT"), 0);
  EXPECT_EQ(dir_.Content("KAMSCORE.DAT"), "new");
  EXPECT_EQ(stored.held["KAMSCORE.DAT"], (std::vector<std::uint8_t>{'n', 'e', 'w'}));
  // Only the names it keeps.
  ASSERT_EQ(files_.Rename("OTHER.NEW", "OTHER.DAT"), 0);
  EXPECT_FALSE(stored.held.contains("OTHER.DAT"));
}

TEST_F(DosFilesTest, ALockTakesTheMirrorsLockAndItsFilesAsStoredNow) {
  StoredFiles stored;
  files_.SetMirror(&stored);
  files_.Close(MakeFile("KAMSCORE.DAT", "stale"));
  stored.held["KAMSCORE.DAT"] = {'t', 'a', 'b'};
  // Held by another run: refused as a held lock, and nothing open.
  stored.locked_elsewhere = true;
  std::uint16_t lock = 0;
  EXPECT_EQ(files_.TryLock("KAMSCORE.LCK", lock), dos_error::kLockViolation);
  EXPECT_EQ(files_.OpenHandles(), 0u);
  EXPECT_EQ(dir_.Content("KAMSCORE.DAT"), "stale");
  stored.locked_elsewhere = false;
  ASSERT_EQ(files_.TryLock("KAMSCORE.LCK", lock), 0);
  EXPECT_TRUE(stored.locked);
  EXPECT_EQ(dir_.Content("KAMSCORE.DAT"), "tab");
  EXPECT_EQ(files_.Close(lock), 0);
  EXPECT_FALSE(stored.locked);
  // A table the storage does not hold goes from the directory too.
  stored.held.clear();
  ASSERT_EQ(files_.TryLock("KAMSCORE.LCK", lock), 0);
  EXPECT_FALSE(dir_.Exists("KAMSCORE.DAT"));
  EXPECT_EQ(files_.Close(lock), 0);
}

TEST_F(DosFilesTest, AMirroredFileThatIsNoBytesIsThereButNeitherReadNorReplaced) {
  StoredFiles stored;
  files_.SetMirror(&stored);
  stored.unreadable = true;
  files_.Close(MakeFile("KAMSCORE.NEW", "new"));
  std::uint16_t lock = 0;
  ASSERT_EQ(files_.TryLock("KAMSCORE.LCK", lock), 0);
  EXPECT_TRUE(files_.Exists("KAMSCORE.DAT"));
  std::uint16_t handle = 0;
  EXPECT_EQ(files_.Open("KAMSCORE.DAT", DosAccess::Read, handle), dos_error::kReadFault);
  EXPECT_EQ(files_.ExtendedError(), DescribeDosError(dos_error::kReadFault));
  EXPECT_EQ(files_.Create("KAMSCORE.DAT", 0, handle), dos_error::kReadFault);
  EXPECT_EQ(files_.Rename("KAMSCORE.NEW", "KAMSCORE.DAT"), dos_error::kAccessDenied);
  EXPECT_FALSE(stored.held.contains("KAMSCORE.DAT"));
  EXPECT_EQ(files_.OpenHandles(), 1u);
  EXPECT_EQ(files_.Close(lock), 0);
  // Once it holds bytes again, they are the file.
  stored.unreadable = false;
  stored.held["KAMSCORE.DAT"] = {'t', 'a', 'b'};
  ASSERT_EQ(files_.TryLock("KAMSCORE.LCK", lock), 0);
  ASSERT_EQ(files_.Open("KAMSCORE.DAT", DosAccess::Read, handle), 0);
  files_.Close(handle);
  EXPECT_EQ(dir_.Content("KAMSCORE.DAT"), "tab");
  EXPECT_EQ(files_.Close(lock), 0);
}

// Handle numbers come round again after 65536 opens, through 0.
TEST_F(DosFilesTest, EveryHandleClosesAfterTheNumbersComeRound) {
  files_.Close(MakeFile("KAMSCORE.DAT", "x"));
  for (int i = 0; i < 0x10000; ++i) {
    std::uint16_t handle = 0;
    ASSERT_EQ(files_.Open("KAMSCORE.DAT", DosAccess::Read, handle), 0);
    ASSERT_EQ(files_.Close(handle), 0) << handle;
  }
  EXPECT_EQ(files_.OpenHandles(), 0u);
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
