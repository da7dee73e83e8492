/*
 * Runs the title screen on a headless machine and checks its picture, the timing of its colour
 * changes and what each kind of key does to it. Keys and screen probes are scheduled on the
 * backend's clock first; then the title runs until a scripted key ends it, and the results are
 * compared afterwards. A test that schedules no key that leaves the title would have nothing to
 * end its run. The letter bounds are checked on the logo's data alone, without a machine.
 */
#include "game/title_logo.h"
#include "tests/game/game_fixture.h"

namespace kamrel::game {
namespace {

using testing::AttributeAt;
using testing::ScreenRow;

constexpr int kLogoTop = 3;      // rows 3 to 16
constexpr int kRepaintMs = 530;  // 14 lines of 20 ms, then 250 ms

class TitleScreenTest : public ::testing::Test {
 protected:
  explicit TitleScreenTest(platform::HeadlessBackend::Options options = {}) : m(options) {
    m.Toolkit();
  }
  // Runs the title screen until it ends the program or returns (-1).
  int RunTitle() {
    return m.Run([&] { game.TitleScreen(); });
  }
  // Only schedules the dump: the string is filled while the title runs, so call this before
  // RunTitle and keep the string alive until it returns.
  void DumpAt(std::int64_t ms, std::string& dump) {
    m.backend.At(
        ms, [&dump](platform::Platform& machine) { dump = testing::ScreenDump(machine, true); });
  }

  // Must stay declared before game, whose initializer calls into it.
  testing::TestMachine m;
  Game& game = m.Game();
};

// At 300 ms the picture stands still: the last line took its first colour at 260 ms, and the next
// repaint starts at 530 ms.
TEST_F(TitleScreenTest, ColourAfterTheFirstRepaint) {
  std::string dump;
  DumpAt(300, dump);
  m.backend.Char(400, ' ');
  EXPECT_EQ(RunTitle(), -1);
  testing::ExpectGolden("title_screen_colour", dump);
}

TEST_F(TitleScreenTest, TheLogoIsAFrameOfFullBlocksAroundTheName) {
  m.backend.Char(400, ' ');
  RunTitle();
  const std::string blocks74 = [] {
    std::string s;
    for (int i = 0; i < 74; ++i) s += "█";
    return s;
  }();
  EXPECT_EQ(ScreenRow(m.machine, kLogoTop), "   " + blocks74 + "   ");
  EXPECT_EQ(ScreenRow(m.machine, kLogoTop + 13), "   " + blocks74 + "   ");
  for (int row = kLogoTop + 1; row < kLogoTop + 13; ++row) {
    const std::string line = ScreenRow(m.machine, row);
    // Five bytes are two blanks and the three UTF-8 bytes of one block. The sides thus stand in
    // columns 3 and 78, one column outside the top and bottom bars, which run from 4 to 77.
    EXPECT_EQ(line.substr(0, 5), "  █") << row;
    EXPECT_EQ(testing::ScreenSpan(m.machine, 78, row, 3), "█  ") << row;
    const bool name_row = row >= kLogoTop + 3 && row <= kLogoTop + 10;
    // The search starts behind the left side. Without a letter in the row, the first block found
    // is the right side, which is also the last, so the comparison is false; a letter's block
    // comes earlier and makes it true.
    EXPECT_EQ(line.find("█", 5) < line.rfind("█"), name_row) << row;
  }
}

// The icon takes each letter from the logo by these bounds: inside them
// every letter has a block in each of its rows and columns, and the columns
// beside them are empty.
TEST(TitleLogo, TheLettersStandWithinTheirBounds) {
  constexpr char kFull = static_cast<char>(kLogoBlock);
  for (std::size_t letter = 0; letter < kLogoLetters; ++letter) {
    const std::size_t left = LogoLetterColumn(letter), right = left + kLogoLetterWidth - 1;
    bool row_filled[kLogoLetterRows] = {};
    bool column_filled[kLogoLetterWidth] = {};
    for (std::size_t row = 0; row < kLogoLetterRows; ++row) {
      const std::string_view line = kLogo[kLogoLetterLine + row];
      EXPECT_NE(line[left - 1], kFull) << letter << " " << row;
      EXPECT_NE(line[right + 1], kFull) << letter << " " << row;
      for (std::size_t col = 0; col < kLogoLetterWidth; ++col) {
        const bool full = line[left + col] == kFull;
        // One block is enough to mark its row and column. Bounds set too wide would leave an edge
        // column unmarked and fail below.
        row_filled[row] |= full;
        column_filled[col] |= full;
      }
    }
    for (bool filled : row_filled) EXPECT_TRUE(filled) << letter;
    for (bool filled : column_filled) EXPECT_TRUE(filled) << letter;
  }
}

// The attribute of a logo line (1..14) at a moment.
struct LineShade {
  std::int64_t ms;
  int line;
  std::uint8_t attr;
};

class LogoTiming : public TitleScreenTest, public ::testing::WithParamInterface<bool> {
 protected:
  // GetParam is static, so it can already be called here, before the base class that builds the
  // machine exists.
  LogoTiming() : TitleScreenTest(GetParam() ? testing::Monochrome() : Colour()) {}
  static platform::HeadlessBackend::Options Colour() { return {}; }
};

TEST_P(LogoTiming, EachLineTakes20MsAndEachRepaint250MsMore) {
  const bool mono = GetParam();
  // Colour: the seven piece colours one after another; the first paint is low.
  const std::uint8_t low = mono ? 0x07 : 0x03;
  const std::uint8_t first = mono ? 0x0F : 0x09;
  const std::uint8_t second = mono ? 0x07 : 0x04;
  const std::uint8_t last = mono ? 0x07 : 0x06;
  const int shades = mono ? 2 : 7;
  const LineShade table[] = {
      {5, 1, first},
      {5, 2, low},
      {25, 2, first},
      {25, 3, low},
      {265, 14, first},  // the last line at 260 ms
      {kRepaintMs - 5, 1, first},
      {kRepaintMs + 5, 1, second},
      {kRepaintMs + 5, 2, first},
      {shades * kRepaintMs - 5, 14, last},
      {shades * kRepaintMs + 5, 1, first},  // round again
      {shades * kRepaintMs + 5, 2, last},
  };
  std::vector<std::uint8_t> seen(std::size(table));
  for (std::size_t i = 0; i < std::size(table); ++i) {
    // The index is captured by value because the probe runs after this loop has ended. A probe
    // that never ran would leave 0 in seen, which matches no attribute in the table.
    m.backend.At(table[i].ms, [&, i](platform::Platform& machine) {
      seen[i] = AttributeAt(machine, 4, kLogoTop + table[i].line - 1);
    });
  }
  m.backend.Char(shades * kRepaintMs + 100, ' ');
  EXPECT_EQ(RunTitle(), -1);
  for (std::size_t i = 0; i < std::size(table); ++i) {
    EXPECT_EQ(seen[i], table[i].attr) << "line " << table[i].line << " at " << table[i].ms << " ms";
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, LogoTiming, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mono" : "Colour"; });

class MonochromeTitle : public TitleScreenTest {
 protected:
  MonochromeTitle() : TitleScreenTest(testing::Monochrome()) {}
};

TEST_F(MonochromeTitle, AfterTheFirstRepaint) {
  std::string dump;
  DumpAt(300, dump);
  m.backend.Char(400, ' ');
  EXPECT_EQ(RunTitle(), -1);
  testing::ExpectGolden("title_screen_mono", dump);
}

// A key ends the animation the moment it arrives and stays waiting.
class KeyEndsTheAnimation : public TitleScreenTest,
                            public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(KeyEndsTheAnimation, AtOnceAndLeavesTheKey) {
  m.backend.Char(GetParam(), 'x');
  game.AnimateLogo();
  EXPECT_EQ(m.backend.NowMs(), GetParam());
  EXPECT_TRUE(m.machine.KeyWaiting());
}

// Within a line's 20 ms, within a repaint's pause, in a later round.
INSTANTIATE_TEST_SUITE_P(Moments, KeyEndsTheAnimation, ::testing::Values(0, 123, 400, 9'999));

struct LeavingKey {
  const char* name;
  std::function<void(platform::HeadlessBackend&)> press;
  int exit_code;  // -1: the title returns
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const LeavingKey& c, std::ostream* os) { *os << c.name; }

class LeavingTheTitle : public TitleScreenTest, public ::testing::WithParamInterface<LeavingKey> {};

TEST_P(LeavingTheTitle, CtrlCEndsTheProgramAnyOtherKeyGoesOn) {
  GetParam().press(m.backend);
  // Arrives at the same moment as the key under test, so it is already waiting when the title
  // ends.
  m.backend.Char(1'000, 'y');  // typed ahead, flushed
  const int code = RunTitle();
  EXPECT_EQ(code, GetParam().exit_code);
  if (code == 255) {
    EXPECT_NE(ScreenRow(m.machine, 13).find("program KAMREL aborted"), std::string::npos);
  } else {
    EXPECT_FALSE(m.machine.KeyWaiting());
    // The PC timer's 1,193,182 Hz divided by 1193 gives about 1000 ticks a second.
    EXPECT_EQ(m.Screen().timer.ChannelState(0).Divisor, 1193);  // the game's 1000 ticks a second
  }
}

const LeavingKey kLeavingKeys[] = {
    {"CtrlBreak", [](auto& b) { b.Break(1'000); }, 255},
    {"CtrlC", [](auto& b) { b.Char(1'000, keys::kCtrlC); }, 255},
    {"Space", [](auto& b) { b.Char(1'000, ' '); }, -1},
    // Ctrl+2 reads as extended code 3, which is no Ctrl-C.
    {"Ctrl2", [](auto& b) { b.Extended(1'000, keys::scan::k2, keys::kShiftCtrl); }, -1},
    {"F1", [](auto& b) { b.Extended(1'000, keys::scan::kF1); }, -1},
};

INSTANTIATE_TEST_SUITE_P(Keys, LeavingTheTitle, ::testing::ValuesIn(kLeavingKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TitleBeforeTheGame, CtrlCOnTheTitleEndsTheProgramBeforeAnyGame) {
  testing::TestMachine m;
  m.Toolkit();
  m.backend.Break(700);
  EXPECT_EQ(m.Run([&] { m.Game().RunGames(); }), 255);
  // The clock stands at the moment of the break, so nothing further was waited for, neither a
  // prompt nor a game.
  EXPECT_EQ(m.backend.NowMs(), 700);
  EXPECT_TRUE(m.backend.Tones().empty());
  EXPECT_EQ(testing::ScreenText(m.machine).find("Spielstärke"), std::string::npos);
}

}  // namespace
}  // namespace kamrel::game
