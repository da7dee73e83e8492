#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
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
// and the files reported in dialogs, as the title screen leaves them; its
// data files in `data`.
platform::ProcessContext ContextWith(const testing::ScratchDir& dir, std::string_view data) {
  platform::ProcessContext context = testing::ContextIn(dir);
  context.DataDirectories = {std::string(data)};
  return context;
}

class ProgramRun {
 public:
  explicit ProgramRun(const testing::ScratchDir& dir,
                      std::string_view data = testing::kShippedDataDir)
      : m({}, ContextWith(dir, data)) {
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
};

class HighScoreFilesTest : public ::testing::Test {
 protected:
  fs::path File(std::string_view name) const { return dir.Path() / name; }
  // Where another player can reach it, wherever the tests' own tree lies.
  testing::ScratchDir dir{testing::SearchableTemp()};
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
  const testing::SharedData data;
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
  const testing::SharedData data;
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

// A shared directory whose sticky bit lets only a file's owner rename over
// it (a games directory root:games 3775, or one of mode 1777): the second
// player's save writes the first one's files in place, which their group
// may write, and neither entry is lost.
TEST_F(HighScoreFilesTest, InAStickyDirectoryTheNextPlayersSaveWritesTheFilesInPlace) {
  const std::optional<std::vector<testing::Player>> players = testing::PlayersOfOneGroup(2);
  if (!players) GTEST_SKIP() << "two players of one group take root (and two free user ids)";
  const testing::SharedData data;
  const struct {
    const char* what;
    fs::perms mode;
    bool the_groups;  // the directory's group is the players'
  } kDirectories[] = {
      {"root:games 3775",
       fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read |
           fs::perms::others_exec | fs::perms::set_gid | fs::perms::sticky_bit,
       true},
      {"1777", fs::perms::all | fs::perms::sticky_bit, false},
  };
  for (const auto& shared : kDirectories) {
    SCOPED_TRACE(shared.what);
    const testing::ScratchDir games(testing::SearchableTemp());
    if (shared.the_groups) {
      ASSERT_EQ(::chown(games.Path().c_str(), 0, players->front().Group), 0);
    }
    fs::permissions(games.Path(), shared.mode);
    const auto save = [&](const testing::Player& player, std::string_view name,
                          std::uint16_t score) {
      return testing::AsPlayer(player, [&] {
        ::umask(002);
        ProgramRun run(games, data.Path());
        run.m.Game().LoadHighScores();
        run.Enter(name, score);
        // No key is scripted: a dialog would stop the test.
        run.m.Game().SaveHighScores();
        return std::string();
      });
    };
    EXPECT_EQ(save((*players)[0], "Anna", 300), "");
    EXPECT_EQ(save((*players)[1], "Bernd", 500), "");
    const HighScoreTable table = TableIn(games.Content("KAMSCORE.DAT"));
    EXPECT_EQ(table[0].Name.View(), "Bernd");
    EXPECT_EQ(table[1].Name.View(), "Anna");
    EXPECT_NE(games.Content("KAMSCORE.TXT").find(" 2. Anna"), std::string::npos);
    for (const char* name : {"KAMSCORE.DAT", "KAMSCORE.TXT"}) {
      struct stat info {};
      ASSERT_EQ(::stat((games / name).c_str(), &info), 0);
      EXPECT_EQ(info.st_uid, (*players)[0].User) << name << " is still the first player's";
    }
    EXPECT_EQ(games.Files(),
              (std::vector<std::string>{"KAMSCORE.DAT", "KAMSCORE.LCK", "KAMSCORE.TXT"}));
  }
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

// What stands in the export's place and is no file stays, as in the
// table's: a reader blocked on a FIFO would get nothing, and a device or a
// socket is not the program's to replace.
TEST_F(HighScoreFilesTest, AnExportThatIsNoFileIsRefusedAndStays) {
  const struct {
    const char* what;
    std::function<bool(const fs::path&)> make;
    bool (*still)(const fs::path&);
  } kThings[] = {
      {"FIFO", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0666) == 0; },
       [](const fs::path& at) { return fs::is_fifo(at); }},
      {"socket",
       [](const fs::path& at) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (at.string().size() >= sizeof address.sun_path) return false;
         std::copy_n(at.c_str(), at.string().size(), address.sun_path);
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         const bool bound =
             ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         ::close(fd);
         return bound;
       },
       [](const fs::path& at) { return fs::is_socket(at); }},
      {"character device",
       [](const fs::path& at) {
         return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
       },
       [](const fs::path& at) { return fs::is_character_file(at); }},
  };
  for (const auto& thing : kThings) {
    SCOPED_TRACE(thing.what);
    const testing::ScratchDir here;
    const fs::path export_file = here.Path() / "KAMSCORE.TXT";
    if (!thing.make(export_file)) {
      // Only root makes a device, and not in a user namespace (where
      // sbuild builds).
      EXPECT_EQ(errno, EPERM) << "could not make it";
      continue;
    }
    ProgramRun run(here);
    run.Enter("Anna", 100);
    std::string dialog;
    run.m.backend.At(500, [&](platform::Platform& p) { dialog = testing::ScreenText(p); });
    run.m.backend.Char(600, 'n');
    run.m.Game().SaveHighScores();
    EXPECT_NE(dialog.find(" Fehler beim Öffnen von \"KAMSCORE.TXT\" "), std::string::npos)
        << dialog;
    EXPECT_NE(dialog.find("Zugriff verweigert"), std::string::npos) << dialog;
    EXPECT_NE(dialog.find(" (5) "), std::string::npos) << dialog;
    EXPECT_EQ(run.m.backend.PendingEvents(), 0u) << "one dialog";
    EXPECT_TRUE(thing.still(export_file));
    EXPECT_EQ(TableIn(here.Content("KAMSCORE.DAT"))[0].Name.View(), "Anna");
    EXPECT_EQ(here.Files(), (std::vector<std::string>{"KAMSCORE.DAT", "KAMSCORE.LCK"}));
  }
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

// What may stand at KAMSCORE.LCK that the player cannot open: every save
// still keeps every other out.
struct LockStandIn {
  const char* what;
  std::function<void(const fs::path& lock)> make;
};
void PrintTo(const LockStandIn& c, std::ostream* os) { *os << c.what; }

const LockStandIn kLockStandIns[] = {
    {"ADanglingLink",
     [](const fs::path& lock) {
       fs::create_symlink(lock.parent_path() / "gone" / "KAMSCORE.LCK", lock);
     }},
    {"ADirectory", [](const fs::path& lock) { fs::create_directory(lock); }},
    // The test's own, closed to every other player (and, not as root, to
    // the test's own user too).
    {"AnotherPlayersFile",
     [](const fs::path& lock) {
       std::ofstream(lock) << "";
       fs::permissions(lock, testing::RunningAsRoot()
                                 ? fs::perms::owner_read | fs::perms::owner_write
                                 : fs::perms::none);
     }},
};

class SaveExclusionTest : public HighScoreFilesTest,
                          public ::testing::WithParamInterface<LockStandIn> {
 protected:
  void SetUp() override {
    fs::permissions(dir.Path(), fs::perms::all);
    GetParam().make(File("KAMSCORE.LCK"));
  }
  const testing::SharedData data;
};

// One save stands half-way, in a dialog about the export, holding its
// lock; another player's save then waits for it and is told so, however
// the first one came to its lock, and saves once the first is done.
TEST_P(SaveExclusionTest, ASaveHalfWayKeepsTheNextOneOut) {
  ProgramRun first(dir);
  first.m.Game().LoadHighScores();
  first.Enter("Anna", 300);
  first.m.machine.Files().InjectFault({"KAMSCORE.TXT.NEU-*", FileFault::DiskFull, 0, 1});
  std::string first_dialog, second;
  first.m.backend.At(500, [&](platform::Platform& p) {
    first_dialog = testing::ScreenText(p);
    second = testing::AsOtherPlayer([&] {
      Checks check;
      ProgramRun run(dir, data.Path());
      run.m.Game().LoadHighScores();
      run.Enter("Bernd", 500);
      std::string dialog;
      const std::int64_t start = run.m.backend.NowMs();
      run.m.backend.At(start + kPatience + 500,
                       [&](platform::Platform& q) { dialog = testing::ScreenText(q); });
      run.m.backend.Char(start + kPatience + 600, 'n');
      run.m.Game().SaveHighScores();
      check(dialog.find(" Fehler beim Öffnen von \"KAMSCORE.DAT\" ") != std::string::npos &&
                dialog.find("gesperrt (33)") != std::string::npos,
            "kept out and told: " + dialog);
      check(TableIn(dir.Content("KAMSCORE.DAT"))[1].Name.Empty(), "nothing saved meanwhile");
      return check.failed;
    });
  });
  first.m.backend.Char(600, 'j');
  first.m.Game().SaveHighScores();
  EXPECT_NE(first_dialog.find(" Fehler beim Schreiben auf \"KAMSCORE.TXT\" "), std::string::npos)
      << first_dialog;
  EXPECT_EQ(second, "");
  EXPECT_EQ(first.m.backend.PendingEvents(), 0u);

  const std::string after = testing::AsOtherPlayer([&] {
    ProgramRun run(dir, data.Path());
    run.m.Game().LoadHighScores();
    run.Enter("Bernd", 500);
    run.m.Game().SaveHighScores();
    return std::string();
  });
  EXPECT_EQ(after, "");
  const HighScoreTable table = TableIn(dir.Content("KAMSCORE.DAT"));
  EXPECT_EQ(table[0].Name.View(), "Bernd");
  EXPECT_EQ(table[1].Name.View(), "Anna");
}

// Answers the dialogs of a save as a player would, while the program's
// clock keeps pace with the real one (half of it): the wait for a lock
// that another save holds is tried again; any other dialog is a failure,
// kept in `Failed` and answered "n".
class DialogAnswers {
 public:
  explicit DialogAnswers(ProgramRun& run) : run_(run) { Next(); }
  std::string Failed;

 private:
  static constexpr std::int64_t kStepMs = 100;
  void Next() {
    platform::HeadlessBackend& backend = run_.m.backend;
    backend.At(backend.NowMs() + kStepMs, [this, &backend](platform::Platform& p) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs / 2));
      const std::string screen = testing::ScreenText(p);
      if (screen.find(" Fehler beim ") != std::string::npos) {
        const bool lock_wait = screen.find("gesperrt (33)") != std::string::npos;
        if (!lock_wait && Failed.empty()) Failed = screen;
        backend.Char(backend.NowMs() + 1, lock_wait ? 'j' : 'n');
      }
      Next();
    });
  }
  ProgramRun& run_;
};

// The saves of `games` games ending together, each as another player, in
// processes of their own; what each one's answers found amiss.
std::vector<std::string> SavesTogether(const testing::ScratchDir& dir,
                                       const testing::SharedData& data, int games) {
  int ready[2], go[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0) return {"no pipes"};
  std::vector<std::pair<pid_t, int>> children;
  for (int game = 0; game < games; ++game) {
    int out[2];
    if (::pipe(out) != 0) break;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      ::close(out[0]);
      const std::string result = testing::AsOtherPlayer([&] {
        ::alarm(120);  // however it hangs, it ends
        ProgramRun run(dir, data.Path());
        DialogAnswers answers(run);
        run.m.Game().LoadHighScores();
        run.Enter("Spieler " + std::to_string(game), static_cast<std::uint16_t>(1000 + game));
        char byte = 0;
        [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
        n = ::read(go[0], &byte, 1);  // all at once, when the test closes its end
        run.m.Game().SaveHighScores();
        return answers.Failed;
      });
      [[maybe_unused]] const ssize_t n = ::write(out[1], result.data(), result.size());
      ::_exit(0);
    }
    ::close(out[1]);
    children.emplace_back(child, out[0]);
  }
  ::close(ready[1]);
  ::close(go[0]);
  pollfd waiting{ready[0], POLLIN, 0};
  char byte = 0;
  for (std::size_t told = 0; told < children.size() && ::poll(&waiting, 1, 60'000) == 1 &&
                             ::read(ready[0], &byte, 1) == 1;
       ++told) {
  }
  ::close(go[1]);
  std::vector<std::string> results;
  for (const auto& [child, out] : children) {
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) result.append(buffer, n);
    ::close(out);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (the game did not end well)";
    results.push_back(result);
  }
  ::close(ready[0]);
  return results;
}

// Twenty games ending together, several times over: every entry is in
// both files, no save saw a dialog but the wait for the lock, and no new
// file is left.
TEST_P(SaveExclusionTest, TwentyGamesEndingTogetherKeepEveryEntry) {
  constexpr int kGames = 20;
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(File("KAMSCORE.DAT"));
    fs::remove(File("KAMSCORE.TXT"));
    const std::vector<std::string> results = SavesTogether(dir, data, kGames);
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kGames));
    for (int game = 0; game < kGames; ++game) EXPECT_EQ(results[game], "") << "game " << game;
    const HighScoreTable table = TableIn(dir.Content("KAMSCORE.DAT"));
    const std::string text = dir.Content("KAMSCORE.TXT");
    for (int place = 1; place <= kGames; ++place) {
      const std::string name = "Spieler " + std::to_string(kGames - place);
      EXPECT_EQ(table[place - 1].Name.View(), name);
      EXPECT_NE(text.find(name), std::string::npos) << name << " in the export";
    }
    for (const std::string& name : dir.Files()) {
      EXPECT_EQ(name.find(".NEU-"), std::string::npos) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AtTheLocksName, SaveExclusionTest, ::testing::ValuesIn(kLockStandIns),
                         [](const auto& info) { return std::string(info.param.what); });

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
