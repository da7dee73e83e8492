#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "game/game.h"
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
  explicit ProgramRun(const testing::ScratchDir& dir) : m({}, testing::ContextIn(dir)) {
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
// whether to try again, and saves once the cause is gone.
struct FailedSave {
  const char* what;
  std::function<void(ProgramRun&, const fs::path& table)> cause;
  std::function<void(ProgramRun&, const fs::path& table)> cure;
};
void PrintTo(const FailedSave& c, std::ostream* os) { *os << c.what; }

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
  EXPECT_NE(dialog.find("Fehler beim"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("KAMSCORE.DAT"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("Versuch wiederholen"), std::string::npos) << dialog;
  if (fs::is_regular_file(File("KAMSCORE.DAT")) && !table_meanwhile.empty()) {
    EXPECT_EQ(table_meanwhile, old_table);
  }
  const std::string saved = dir.Content("KAMSCORE.DAT");
  ASSERT_EQ(saved.size(), 560u);
  EXPECT_EQ(DecodeHighScores(std::span(reinterpret_cast<const std::uint8_t*>(saved.data()), 560))[0]
                .Name.View(),
            "Bernd");
  // No half-written file is left behind.
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    EXPECT_EQ(entry.path().filename().string().rfind("KAMSCORE.", 0), 0u) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedSaveTest,
    ::testing::Values(FailedSave{"DiskFullAfter100Bytes",
                                 [](ProgramRun& run, const fs::path&) {
                                   run.m.machine.Files().InjectFault(
                                       {"", platform::FileFault::DiskFull, 100, UINT32_MAX});
                                 },
                                 [](ProgramRun& run, const fs::path&) {
                                   run.m.machine.Files().ClearFaults();
                                 }},
                      FailedSave{"ADirectoryInTheFilesPlace",
                                 [](ProgramRun&, const fs::path& table) {
                                   fs::remove(table);
                                   fs::create_directory(table);
                                 },
                                 [](ProgramRun&, const fs::path& table) { fs::remove(table); }}),
    [](const auto& info) { return std::string(info.param.what); });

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
