#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "game/game.h"
#include "tests/support/other_user.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::game {
namespace {

namespace fs = std::filesystem;

std::string Hex(std::string_view bytes) {
  std::ostringstream out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    out << kDigits[b >> 4] << kDigits[b & 15] << ((i + 1) % 28 == 0 ? '\n' : ' ');
  }
  return out.str();
}

HighScoreRec Entry(std::string_view name, std::uint16_t score, std::uint16_t bonus = 0) {
  HighScoreRec e;
  e.Name = name;
  e.StartLevel = 1;
  e.EndLevel = 4;
  e.Score = score;
  e.Bonus = bonus;
  e.Date = "  5.3.1993";
  return e;
}

// A program's modules in a directory of the test's, with the windows up
// and the files reported in dialogs, as the title screen leaves them.
class ProgramRun {
 public:
  // `data`, when given, stands for the program's data directory.
  explicit ProgramRun(const testing::ScratchDir& dir, const std::string& data = "")
      : m({}, Context(dir, data)) {
    m.Toolkit().windows.InitWindows();
  }
  // Stores an entry as a qualifying game would.
  void Enter(std::string_view name, std::uint16_t score) {
    Game& g = m.Game();
    g.State.PlayerName = name;
    g.State.Score = score;
    g.State.Bonus = 0;
    ASSERT_TRUE(g.InsertHighScore(0, 2));
  }
  testing::TestMachine m;

 private:
  static platform::ProcessContext Context(const testing::ScratchDir& dir, const std::string& data) {
    platform::ProcessContext context = testing::ContextIn(dir);
    if (!data.empty()) context.DataDirectories = {data};
    return context;
  }
};

// The error texts where another player may read them: the source tree may
// be closed to others (a package build's directory is 0700).
class OtherPlayersData {
 public:
  OtherPlayersData() {
    std::ifstream in(std::string(testing::kShippedDataDir) + "FILEIO.ERR", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    dir_.Put("FILEIO.ERR", bytes.str());
    fs::permissions(dir_.Path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  }
  std::string Path() const { return dir_.Path().string() + "/"; }

 private:
  testing::ScratchDir dir_;
};

class HighScoreFilesTest : public ::testing::Test {
 protected:
  fs::path File(std::string_view name) const { return dir.Path() / name; }
  testing::ScratchDir dir;
};

TEST_F(HighScoreFilesTest, AKnownTableGivesTheseBytesInBothFiles) {
  ProgramRun run(dir);
  Game& game = run.m.Game();
  game.HighScores[0] = Entry("Anna", 1234, 56);
  game.HighScores[1] = Entry("J\x94rg", 900);
  HighScoreRec third = Entry("Hans-Peter", 65535, 6553);
  third.Date = "21.12.1993";
  game.HighScores[2] = third;
  game.SaveHighScores();
  const std::string table = dir.Content("KAMSCORE.DAT");
  EXPECT_EQ(table.size(), 560u);
  testing::ExpectGolden("kamscore_dat", Hex(table));
  const std::string text = dir.Content("KAMSCORE.TXT");
  testing::ExpectGolden("kamscore_txt", text);
  // Three used places, three lines between the lines of hyphens.
  const std::string hyphens(43, '-');
  const std::size_t first = text.find(hyphens);
  const std::size_t last = text.rfind(hyphens);
  const std::string between = text.substr(first + 45, last - first - 45);
  EXPECT_EQ(std::count(between.begin(), between.end(), '\n'), 3);
  EXPECT_EQ(text.substr(text.size() - 5), "EOF\r\n");
  // Nothing but the two files and the lock is left.
  EXPECT_EQ(dir.Files(),
            (std::vector<std::string>{"KAMSCORE.DAT", "KAMSCORE.LCK", "KAMSCORE.TXT"}));
}

TEST_F(HighScoreFilesTest, AnEmptyTableStillMakesBothFiles) {
  ProgramRun run(dir);
  run.m.Game().SaveHighScores();
  EXPECT_EQ(dir.Content("KAMSCORE.DAT"), std::string(560, '\0'));
  EXPECT_NE(dir.Content("KAMSCORE.TXT").find("KAMREL Top Twenty:"), std::string::npos);
}

TEST_F(HighScoreFilesTest, TheNextRunFindsTheTableAgain) {
  {
    ProgramRun first(dir);
    first.m.Game().LoadHighScores();
    first.Enter("Anna", 300);
    first.m.Game().SaveHighScores();
  }
  ProgramRun second(dir);
  second.m.Game().LoadHighScores();
  EXPECT_EQ(second.m.Game().HighScores[0].Name.View(), "Anna");
  EXPECT_EQ(second.m.Game().HighScores[0].Score, 300);
}

TEST_F(HighScoreFilesTest, TwoRunsInOneDirectoryKeepBothNewEntries) {
  ProgramRun first(dir);
  ProgramRun second(dir);
  first.m.Game().LoadHighScores();
  second.m.Game().LoadHighScores();
  first.Enter("Anna", 300);
  second.Enter("Bernd", 500);
  second.Enter("Anna", 100);  // the better entry of the other run stays
  first.m.Game().SaveHighScores();
  second.m.Game().SaveHighScores();
  ProgramRun third(dir);
  third.m.Game().LoadHighScores();
  const HighScoreTable& table = third.m.Game().HighScores;
  EXPECT_EQ(table[0].Name.View(), "Bernd");
  EXPECT_EQ(table[1].Name.View(), "Anna");
  EXPECT_EQ(table[1].Score, 300);
  EXPECT_TRUE(table[2].Name.Empty());
}

TEST_F(HighScoreFilesTest, AForeignFileIsReadAsFarAsItGoesAndKeptUnlessThereIsNewsToSave) {
  HighScoreTable stored{};
  stored[0] = Entry("Anna", 300);
  stored[1] = Entry("Bernd", 200);
  const HighScoreBytes bytes = EncodeHighScores(stored);
  // Two whole entries and half of a third.
  const std::string foreign(reinterpret_cast<const char*>(bytes.data()), 28 * 2 + 14);
  dir.Put("KAMSCORE.DAT", foreign);
  {
    ProgramRun run(dir);
    run.m.Game().LoadHighScores();
    EXPECT_EQ(run.m.Game().HighScores[1].Name.View(), "Bernd");
    EXPECT_TRUE(run.m.Game().HighScores[2].Name.Empty());
    run.m.Game().SaveHighScores();
    EXPECT_EQ(dir.Content("KAMSCORE.DAT"), foreign);
    EXPECT_NE(dir.Content("KAMSCORE.TXT").find("Bernd"), std::string::npos);
  }
  ProgramRun run(dir);
  run.m.Game().LoadHighScores();
  run.Enter("Carla", 250);
  run.m.Game().SaveHighScores();
  const std::string saved = dir.Content("KAMSCORE.DAT");
  ASSERT_EQ(saved.size(), 560u);
  const HighScoreTable now =
      DecodeHighScores(std::span(reinterpret_cast<const std::uint8_t*>(saved.data()), 560));
  EXPECT_EQ(now[1].Name.View(), "Carla");
}

// A save that cannot be completed keeps the old file byte for byte, asks
// whether to try again in a dialog that names the file, and saves once the
// cause is gone. The save's new file is "KAMSCORE.DAT.NEU-" and five more.
struct FailedSave {
  const char* what;
  std::function<void(ProgramRun&, const fs::path& table)> cause;
  std::function<void(ProgramRun&, const fs::path& table)> cure;
  std::string_view op;   // the step the dialog names
  bool old_kept = true;  // the failure comes before the rename
};
void PrintTo(const FailedSave& c, std::ostream* os) { *os << c.what; }

void InjectFault(ProgramRun& run, std::string name, platform::FileFault fault,
                 std::uint32_t bytes = 0) {
  run.m.machine.Files().InjectFault({std::move(name), fault, bytes, UINT32_MAX});
}
void ClearFaults(ProgramRun& run, const fs::path&) { run.m.machine.Files().ClearFaults(); }

class FailedSaveTest : public HighScoreFilesTest,
                       public ::testing::WithParamInterface<FailedSave> {};

TEST_P(FailedSaveTest, LeavesTheOldFileShowsTheDialogAndSavesOnYes) {
  {
    ProgramRun before(dir);
    before.m.Game().HighScores[0] = Entry("Anna", 300);
    before.m.Game().SaveHighScores();
  }
  const std::string old_table = dir.Content("KAMSCORE.DAT");
  ProgramRun run(dir);
  run.m.Game().LoadHighScores();
  run.Enter("Bernd", 500);
  GetParam().cause(run, File("KAMSCORE.DAT"));
  std::string dialog;
  std::string table_meanwhile;
  run.m.backend.At(run.m.backend.NowMs() + 500, [&](platform::Platform& p) {
    dialog = testing::ScreenText(p);
    table_meanwhile = fs::is_regular_file(File("KAMSCORE.DAT")) ? dir.Content("KAMSCORE.DAT") : "";
    GetParam().cure(run, File("KAMSCORE.DAT"));
  });
  run.m.backend.Char(run.m.backend.NowMs() + 600, 'j');
  run.m.Game().SaveHighScores();
  EXPECT_NE(
      dialog.find(std::string(" Fehler beim ") + std::string(GetParam().op) + " \"KAMSCORE.DAT\" "),
      std::string::npos)
      << dialog;
  EXPECT_NE(dialog.find("Versuch wiederholen"), std::string::npos) << dialog;
  if (GetParam().old_kept && !table_meanwhile.empty()) {
    EXPECT_EQ(table_meanwhile, old_table);
  }
  const std::string saved = dir.Content("KAMSCORE.DAT");
  ASSERT_EQ(saved.size(), 560u);
  EXPECT_EQ(DecodeHighScores(std::span(reinterpret_cast<const std::uint8_t*>(saved.data()), 560))[0]
                .Name.View(),
            "Bernd");
  EXPECT_EQ(run.m.backend.PendingEvents(), 0u) << "one dialog, one answer";
  // No half-written file is left behind.
  EXPECT_EQ(dir.Files(),
            (std::vector<std::string>{"KAMSCORE.DAT", "KAMSCORE.LCK", "KAMSCORE.TXT"}));
}

using platform::FileFault;
INSTANTIATE_TEST_SUITE_P(
    Causes, FailedSaveTest,
    ::testing::Values(FailedSave{"NoNewFile",
                                 [](ProgramRun& run, const fs::path&) {
                                   InjectFault(run, "KAMSCORE.DAT.NEU-*",
                                               FileFault::MissingDirectory);
                                 },
                                 ClearFaults, "Öffnen von"},
                      FailedSave{"DiskFullAfter100Bytes",
                                 [](ProgramRun& run, const fs::path&) {
                                   InjectFault(run, "", FileFault::DiskFull, 100);
                                 },
                                 ClearFaults, "Schreiben auf"},
                      FailedSave{"CommitToTheDisk",
                                 [](ProgramRun& run, const fs::path&) {
                                   InjectFault(run, "KAMSCORE.DAT.NEU-*", FileFault::CommitFault);
                                 },
                                 ClearFaults, "Schreiben auf"},
                      FailedSave{"Rename",
                                 [](ProgramRun& run, const fs::path&) {
                                   InjectFault(run, "KAMSCORE.DAT.NEU-*", FileFault::MissingFile);
                                 },
                                 ClearFaults, "Umbenennen in"},
                      FailedSave{"CommitOfTheDirectory",
                                 [](ProgramRun& run, const fs::path&) {
                                   InjectFault(run, "KAMSCORE.DAT", FileFault::EntryCommitFault);
                                 },
                                 ClearFaults, "Schreiben auf", false},
                      FailedSave{"ADirectoryInTheFilesPlace",
                                 [](ProgramRun&, const fs::path& table) {
                                   fs::rename(table, table.string() + ".old");
                                   fs::create_directory(table);
                                 },
                                 [](ProgramRun&, const fs::path& table) {
                                   fs::remove(table);
                                   fs::rename(table.string() + ".old", table);
                                 },
                                 "Öffnen von"}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- Files of other players and things that are no files ----

std::string TableBytes(std::initializer_list<HighScoreRec> entries) {
  HighScoreTable table{};
  std::copy(entries.begin(), entries.end(), table.begin());
  const HighScoreBytes bytes = EncodeHighScores(table);
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

HighScoreTable TableIn(std::string_view bytes) {
  return DecodeHighScores(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Checks for a body that runs as another player: the first that fails is told.
struct Checks {
  void operator()(bool ok, std::string_view what) {
    if (!ok && failed.empty()) failed = what;
  }
  std::string failed;
};

// Another player's table that this one may not read: the load says so,
// and the save, which cannot read it either, leaves it alone.
TEST_F(HighScoreFilesTest, ATableThePlayerCannotReadIsReportedAndNeverReplaced) {
  const std::string theirs = TableBytes({Entry("Anna", 300), Entry("Bernd", 200)});
  dir.Put("KAMSCORE.DAT", theirs);
  fs::permissions(dir.Path(), fs::perms::all);
  fs::permissions(File("KAMSCORE.DAT"), testing::RunningAsRoot()
                                            ? fs::perms::owner_read | fs::perms::owner_write
                                            : fs::perms::none);
  const OtherPlayersData data;
  const std::string result = testing::AsOtherPlayer([&] {
    Checks check;
    ProgramRun run(dir, data.Path());
    std::string at_load, at_save;
    run.m.backend.At(500, [&](platform::Platform& p) { at_load = testing::ScreenText(p); });
    run.m.backend.Char(600, 'n');
    run.m.Game().LoadHighScores();
    check(at_load.find(" Fehler beim Öffnen von \"KAMSCORE.DAT\" ") != std::string::npos, at_load);
    check(at_load.find("Zugriff verweigert") != std::string::npos, "the reason: " + at_load);
    check(run.m.Game().HighScores[0].Name.Empty(), "nothing was read");
    run.Enter("Carla", 100);
    const std::int64_t now = run.m.backend.NowMs();
    run.m.backend.At(now + 500, [&](platform::Platform& p) { at_save = testing::ScreenText(p); });
    run.m.backend.Char(now + 600, 'n');
    run.m.Game().SaveHighScores();
    check(at_save.find(" Fehler beim Öffnen von \"KAMSCORE.DAT\" ") != std::string::npos, at_save);
    check(run.m.backend.PendingEvents() == 0, "one dialog at the save");
    check(dir.Content("KAMSCORE.TXT").find("Carla") != std::string::npos, "the export is written");
    return check.failed;
  });
  EXPECT_EQ(result, "");
  fs::permissions(File("KAMSCORE.DAT"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(dir.Content("KAMSCORE.DAT"), theirs);
  struct stat info {};
  ASSERT_EQ(::stat(File("KAMSCORE.DAT").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid()) << "still the other player's file";
}

// A shared directory the player may not write to, with files that are the
// player's own: the save writes them in place.
TEST_F(HighScoreFilesTest, WhereNoNewFileCanBeMadeTheFilesAreWrittenInPlace) {
  dir.Put("KAMSCORE.DAT", TableBytes({Entry("Anna", 300)}));
  dir.Put("KAMSCORE.TXT", std::string(5000, 'x'));  // longer than any export
  if (testing::RunningAsRoot()) {
    for (const char* name : {"KAMSCORE.DAT", "KAMSCORE.TXT"}) {
      ASSERT_EQ(::chown(File(name).c_str(), testing::kNobody, testing::kNobody), 0);
    }
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  } else {
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  const OtherPlayersData data;
  const std::string result = testing::AsOtherPlayer([&] {
    Checks check;
    ProgramRun run(dir, data.Path());
    run.m.Game().LoadHighScores();
    run.Enter("Bernd", 500);
    // No key is scripted: a dialog would stop the test.
    run.m.Game().SaveHighScores();
    const std::string table = dir.Content("KAMSCORE.DAT");
    check(table.size() == 560, "the table is 560 bytes");
    const HighScoreTable saved = TableIn(table);
    check(saved[0].Name.View() == "Bernd" && saved[1].Name.View() == "Anna", "both entries");
    const std::string text = dir.Content("KAMSCORE.TXT");
    check(text.find(" 1. Bernd") != std::string::npos, text);
    check(text.ends_with("EOF\r\n"), "the old export is gone to its last byte");
    return check.failed;
  });
  fs::permissions(dir.Path(), fs::perms::owner_all);
  EXPECT_EQ(result, "");
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"KAMSCORE.DAT", "KAMSCORE.TXT"}));
}

TEST_F(HighScoreFilesTest, AFifoInTheTablesPlaceIsRefusedAndKept) {
  ASSERT_EQ(::mkfifo(File("KAMSCORE.DAT").c_str(), 0666), 0);
  ProgramRun run(dir);
  std::string dialog;
  run.m.backend.At(500, [&](platform::Platform& p) { dialog = testing::ScreenText(p); });
  run.m.backend.Char(600, 'n');
  run.m.backend.Char(1600, 'n');
  run.m.Game().LoadHighScores();
  EXPECT_NE(dialog.find(" Fehler beim Öffnen von \"KAMSCORE.DAT\" "), std::string::npos) << dialog;
  run.Enter("Anna", 100);
  run.m.Game().SaveHighScores();
  EXPECT_EQ(run.m.backend.PendingEvents(), 0u);
  EXPECT_TRUE(fs::is_fifo(File("KAMSCORE.DAT")));
}

TEST_F(HighScoreFilesTest, ALinkInTheLocksPlaceMakesNoFileElsewhere) {
  const testing::ScratchDir elsewhere;
  fs::create_symlink(elsewhere.Path() / "KAMSCORE.LCK", File("KAMSCORE.LCK"));
  ProgramRun run(dir);
  run.Enter("Anna", 100);
  run.m.Game().SaveHighScores();
  EXPECT_EQ(TableIn(dir.Content("KAMSCORE.DAT"))[0].Name.View(), "Anna");
  EXPECT_TRUE(elsewhere.Files().empty());
}

// ---- Stored bytes ----

TEST_F(HighScoreFilesTest, AFileOfAnotherSizeStaysAsItIsUnlessThereIsANewEntry) {
  const std::string longer = TableBytes({Entry("Anna", 300)}) + "!";
  dir.Put("KAMSCORE.DAT", longer);
  {
    ProgramRun run(dir);
    run.m.Game().LoadHighScores();
    EXPECT_EQ(run.m.Game().HighScores[0].Name.View(), "Anna");
    run.m.Game().SaveHighScores();
    EXPECT_EQ(dir.Content("KAMSCORE.DAT"), longer);
  }
  ProgramRun run(dir);
  run.m.Game().LoadHighScores();
  run.Enter("Bernd", 200);
  run.m.Game().SaveHighScores();
  const std::string saved = dir.Content("KAMSCORE.DAT");
  ASSERT_EQ(saved.size(), 560u);
  EXPECT_EQ(saved.substr(0, 28), longer.substr(0, 28));
  EXPECT_EQ(TableIn(saved)[1].Name.View(), "Bernd");
}

// Another program's table: levels the game does not have, bytes beyond
// the lengths. Entries this run did not make go back as they came.
TEST_F(HighScoreFilesTest, EntriesThisRunDidNotMakeGoBackByteForByte) {
  std::string foreign = TableBytes({Entry("Anna", 300), Entry("Bernd", 200), Entry("Carla", 100)});
  foreign[11] = 12;          // Anna's start level
  foreign[28 + 12] = 40;     // Bernd's end level
  foreign[28 + 9] = 'Q';     // beyond Bernd's name
  foreign[2 * 28 + 0] = 30;  // Carla's name length past its field
  dir.Put("KAMSCORE.DAT", foreign);
  {
    ProgramRun run(dir);
    run.m.Game().LoadHighScores();
    run.m.Game().SaveHighScores();
    EXPECT_EQ(dir.Content("KAMSCORE.DAT"), foreign);
    EXPECT_NE(dir.Content("KAMSCORE.TXT").find(" 1. Anna       9-4"), std::string::npos)
        << "clamped where shown";
  }
  ProgramRun run(dir);
  run.m.Game().LoadHighScores();
  run.Enter("Dora", 150);
  run.m.Game().SaveHighScores();
  const std::string saved = dir.Content("KAMSCORE.DAT");
  ASSERT_EQ(saved.size(), 560u);
  EXPECT_EQ(saved.substr(0, 56), foreign.substr(0, 56));
  EXPECT_EQ(TableIn(saved)[2].Name.View(), "Dora");
  EXPECT_EQ(saved.substr(3 * 28, 28), foreign.substr(2 * 28, 28));
  EXPECT_EQ(saved.substr(4 * 28), std::string(560 - 4 * 28, '\0'));
}

// ---- The lock ----

// Another program in the middle of its save: a lock taken through a
// descriptor of the test's own counts as another's.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

constexpr std::int64_t kPatience = windows::CheckedFiles::kLockPatienceMs;

TEST_F(HighScoreFilesTest, AHeldLockIsWaitedForAFewSecondsAndThenReported) {
  dir.Put("KAMSCORE.DAT", TableBytes({Entry("Anna", 300)}));
  HeldLock lock(File("KAMSCORE.LCK"));
  ProgramRun run(dir);
  run.m.Game().LoadHighScores();
  run.Enter("Bernd", 500);
  const std::int64_t start = run.m.backend.NowMs();
  std::string waiting, dialog;
  run.m.backend.At(start + kPatience - 100,
                   [&](platform::Platform& p) { waiting = testing::ScreenText(p); });
  run.m.backend.At(start + kPatience + 500, [&](platform::Platform& p) {
    dialog = testing::ScreenText(p);
    lock.Release();
  });
  run.m.backend.Char(start + kPatience + 600, 'j');
  run.m.Game().SaveHighScores();
  EXPECT_EQ(waiting.find("Fehler"), std::string::npos) << waiting;
  EXPECT_NE(dialog.find(" Fehler beim Öffnen von \"KAMSCORE.DAT\" "), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("von einem anderen Programm gesperrt (33)"), std::string::npos) << dialog;
  EXPECT_EQ(TableIn(dir.Content("KAMSCORE.DAT"))[0].Name.View(), "Bernd");
}

TEST_F(HighScoreFilesTest, AHangUpSaveGivesUpOnAHeldLockAfterTheBoundAndKeepsBothFiles) {
  const std::string table = TableBytes({Entry("Anna", 300)});
  dir.Put("KAMSCORE.DAT", table);
  dir.Put("KAMSCORE.TXT", "die alte Liste");
  HeldLock lock(File("KAMSCORE.LCK"));
  ProgramRun run(dir);
  run.m.Game().LoadHighScores();
  run.Enter("Bernd", 500);
  const std::int64_t start = run.m.backend.NowMs();
  run.m.Game().SaveHighScoresSilently();
  EXPECT_GE(run.m.backend.NowMs() - start, kPatience);
  EXPECT_LT(run.m.backend.NowMs() - start, kPatience + 500);
  EXPECT_EQ(dir.Content("KAMSCORE.DAT"), table);
  EXPECT_EQ(dir.Content("KAMSCORE.TXT"), "die alte Liste");
}

// Ctrl-Break and the world's request to end are answered while the save
// waits, and the table stays as it was.
TEST_F(HighScoreFilesTest, CtrlBreakAndAnEndRequestActWhileTheLockIsWaitedFor) {
  const std::string table = TableBytes({Entry("Anna", 300)});
  dir.Put("KAMSCORE.DAT", table);
  HeldLock lock(File("KAMSCORE.LCK"));
  for (const bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "end request" : "Ctrl-Break");
    ProgramRun run(dir);
    Game& game = run.m.Game();
    game.LoadHighScores();
    run.Enter("Bernd", 500);
    run.m.Toolkit().control.BreakOn();
    run.m.machine.HangUpProc = [&] { game.SaveHighScoresSilently(); };
    const std::int64_t start = run.m.backend.NowMs();
    if (hang_up) {
      run.m.backend.At(start + 1000, [](platform::Platform& p) { p.DeliverEndRequest(); });
    } else {
      run.m.backend.Break(start + 1000);
    }
    EXPECT_EQ(run.m.Run([&] { game.SaveHighScores(); }), hang_up ? 0 : 255);
    EXPECT_LT(run.m.backend.NowMs() - start, 1200);
    EXPECT_EQ(dir.Content("KAMSCORE.DAT"), table);
  }
}

// ---- Saves that are killed ----

// SIGKILL at any moment of a save leaves the table old or new but whole;
// what the killed save had made is removed by the next save, under the lock.
TEST_F(HighScoreFilesTest, SavesKilledAtAnyMomentLeaveAWholeTableAndTheNextSaveTidiesUp) {
  constexpr int kRounds = 30;
  std::mt19937 random(19);
  int rounds_leaving_files = 0;
  const auto left_over = [&] {
    int n = 0;
    for (const std::string& name : dir.Files()) n += name.find(".NEU-") != std::string::npos;
    return n;
  };
  for (int round = 0; round < kRounds; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ProgramRun run(dir);
      run.m.Game().LoadHighScores();
      // Each save has news: a better score than any saved before.
      auto score = static_cast<std::uint16_t>(round * 2000);
      for (bool told = false;; told = true) {
        if (score < (round + 1) * 2000) run.Enter("Anna", ++score);
        run.m.Game().SaveHighScores();
        if (!told) {
          [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
        }
      }
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 15'000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    const std::string table = dir.Content("KAMSCORE.DAT");
    ASSERT_EQ(table.size(), 560u) << "round " << round;
    EXPECT_EQ(TableIn(table)[0].Name.View(), "Anna");
    EXPECT_TRUE(TableIn(table)[1].Name.Empty());
    EXPECT_TRUE(dir.Content("KAMSCORE.TXT").ends_with("EOF\r\n"));
    rounds_leaving_files += left_over() > 0;
  }
  // As a save killed before this test began would have left it.
  dir.Put("KAMSCORE.TXT.NEU-ABCDE", "halb");
  ProgramRun run(dir);
  run.m.Game().SaveHighScores();
  EXPECT_EQ(left_over(), 0);
  std::cout << rounds_leaving_files << " of " << kRounds << " killed saves left a new file\n";
}

// A hang-up (the terminal window closed, SIGTERM) saves the names entered so
// far, silently; Ctrl-Break keeps the rule that an aborted run stores nothing.
TEST(HighScoreEnding, AHangUpSavesTheTableAndCtrlBreakDoesNot) {
  for (const bool hang_up : {true, false}) {
    SCOPED_TRACE(hang_up ? "hang-up" : "Ctrl-Break");
    testing::ScratchDir dir;
    testing::TestMachine m({}, testing::ContextIn(dir));
    m.Toolkit();
    m.backend.Char(0, ' ');  // the title
    m.backend.Char(10, keys::kEnter);
    for (std::int64_t t = 300; t < 12'000; t += 270) m.backend.Char(t, ' ');
    m.backend.Char(20'000, ' ');  // after the tune
    m.backend.Char(40'000, ' ');  // the score box
    m.backend.Char(41'000, ' ');  // the Top Twenty
    m.backend.Type(42'000, "anna");
    m.backend.Char(42'100, keys::kEnter);
    if (hang_up) {
      m.backend.At(43'000, [](platform::Platform& p) { p.DeliverEndRequest(); });
    } else {
      m.backend.Break(43'000);
    }
    EXPECT_EQ(m.Run([&] { m.Game().RunGames(); }), hang_up ? 0 : 255);
    if (hang_up) {
      const std::string bytes = dir.Content("KAMSCORE.DAT");
      ASSERT_EQ(bytes.size(), 560u);
      EXPECT_EQ(bytes.substr(0, 5), std::string("\x04"
                                                "Anna"));
      EXPECT_TRUE(dir.Exists("KAMSCORE.TXT"));
    } else {
      EXPECT_FALSE(dir.Exists("KAMSCORE.DAT"));
    }
  }
}

}  // namespace
}  // namespace kamrel::game
