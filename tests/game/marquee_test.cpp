/*
 * Checks the name box beside the well, where two lines of spaced letters run through KAMREL. Most
 * of the tests call the marquee step directly, and the last one lets a whole turn run. A step
 * writes its line from the stored position to the end, then puts the position back to 1 and moves
 * the first letter on by one. Those two values in the game state link one step to the next, and a
 * timer tick can cut a step short.
 */
#include <cstdio>

#include "tests/game/game_fixture.h"

namespace kamrel::game {
namespace {

using testing::AttributeAt;
using testing::ScreenSpan;

// The name box: its frame at rows 14 to 17 right of the well, the two
// marquee lines at rows 15 and 16.
constexpr int kBoxLeft = 63, kBoxTop = 14, kBoxWidth = 18, kBoxHeight = 4;

// The box as text and, below it, each cell's attribute in hex.
std::string NameBox(const platform::Platform& machine) {
  std::string dump;
  for (int row = kBoxTop; row < kBoxTop + kBoxHeight; ++row) {
    dump += ScreenSpan(machine, kBoxLeft, row, kBoxWidth) + "\n";
  }
  for (int row = kBoxTop; row < kBoxTop + kBoxHeight; ++row) {
    for (int col = kBoxLeft; col < kBoxLeft + kBoxWidth; ++col) {
      char hex[4];
      // Two digits, a blank and the closing zero fill hex exactly. The blank after a row's last
      // cell is later overwritten by the line break.
      std::snprintf(hex, sizeof hex, "%02X ", AttributeAt(machine, col, row));
      dump += hex;
    }
    dump.back() = '\n';
  }
  return dump;
}

class MarqueeTest : public GameFixture {
 protected:
  explicit MarqueeTest(platform::HeadlessBackend::Options options = {}) : GameFixture(options) {}

  // Both lines, as the turn loop steps them.
  void Step() {
    GameState& s = game.State;
    game.MarqueeStep(static_cast<std::uint8_t>(s.WellRight + 4), 15, s.MarqueePos[0],
                     s.MarqueeFirst[0]);
    game.MarqueeStep(static_cast<std::uint8_t>(s.WellRight + 5), 16, s.MarqueePos[1],
                     s.MarqueeFirst[1]);
  }
  std::string Line(int line) {
    // The columns 64 and 65 are WellRight + 4 and + 5 for a well that ends in column 60.
    return line == 1 ? ScreenSpan(m.machine, 64, 15, 16) : ScreenSpan(m.machine, 65, 16, 15);
  }
};

TEST_F(MarqueeTest, NameBoxAfterAFewSteps) {
  StartGame();
  // Seeding after StartGame keeps the colours in the golden dump independent of how many numbers
  // the start drew.
  m.machine.Random().RandSeed = 1993;
  for (int i = 0; i < 3; ++i) Step();
  testing::ExpectGolden("name_box_marquee", NameBox(m.machine));
}

TEST_F(MarqueeTest, EachPassShiftsTheNameOneLetterOnEverySecondColumn) {
  StartGame();
  struct Pass {
    const char* line1;
    const char* line2;
  };
  // Line 1 starts with the first letter, line 2 with the fourth.
  const Pass passes[] = {
      {"K A M R E L K A ", "R E L K A M R E"}, {"A M R E L K A M ", "E L K A M R E L"},
      {"M R E L K A M R ", "L K A M R E L K"}, {"R E L K A M R E ", "K A M R E L K A"},
      {"E L K A M R E L ", "A M R E L K A M"}, {"L K A M R E L K ", "M R E L K A M R"},
      {"K A M R E L K A ", "R E L K A M R E"},
  };
  for (const Pass& pass : passes) {
    Step();
    EXPECT_EQ(Line(1), pass.line1);
    EXPECT_EQ(Line(2), pass.line2);
    EXPECT_EQ(game.State.MarqueePos, (std::array<std::uint8_t, 2>{1, 1}));
  }
  // The well is the current window again, in its colours.
  const screen::ScreenInfo& info = m.Screen().info;
  // WinLeft and WinRight count from 0 but the well's edges from 1, hence the + 1.
  EXPECT_EQ(info.WinLeft + 1, game.State.WellLeft);
  EXPECT_EQ(info.WinRight + 1, game.State.WellRight);
  EXPECT_EQ(info.CurAttr, 0x2F);
}

TEST_F(MarqueeTest, APassCutShortByATickGoesOnFromItsPositionWithItsFirstLetter) {
  StartGame();
  GameState& s = game.State;
  // A tick that is already pending stops the step before its first letter, so the line stays blank
  // and neither value moves.
  m.Screen().timer.TickFlag = 1;
  Step();
  EXPECT_EQ(Line(1), "                ");
  EXPECT_EQ(s.MarqueePos[0], 1);
  EXPECT_EQ(s.MarqueeFirst[0], 1);

  m.Screen().timer.TickFlag = 0;
  s.MarqueePos[0] = 5;  // as a tick left it after two letters
  // A letter takes two columns, so position 5 is the place of the third. The step fills 5, 7 and
  // so on to 15 with six letters, beginning at K and not at M, and then moves the first letter on
  // to 2.
  Step();
  EXPECT_EQ(Line(1), "    K A M R E L ");
  EXPECT_EQ(s.MarqueePos[0], 1);
  EXPECT_EQ(s.MarqueeFirst[0], 2);
}

struct ColourCase {
  const char* name;
  bool mono;
  std::array<std::uint8_t, 8> attrs;  // of the eight letters of line 1
};

class MarqueeColours : public MarqueeTest, public ::testing::WithParamInterface<ColourCase> {
 protected:
  // The screen type must be known while the base is being built. GetParam and Options are static,
  // so they can be called that early.
  MarqueeColours() : MarqueeTest(GetParam().mono ? testing::Monochrome() : Options()) {}
  static platform::HeadlessBackend::Options Options() { return {}; }
};

TEST_P(MarqueeColours, EveryLetterTakesTheNextRandomColour) {
  StartGame();
  // The generator counts up: 0, 1, 2, ...
  m.machine.Random().SetDrawSource([n = 0](std::uint16_t) mutable { return n++; });
  Step();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(AttributeAt(m.machine, 64 + 2 * i, 15), GetParam().attrs[i]) << "letter " << i + 1;
  }
}

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

// Colour: foreground 1..15 on black; monochrome: normal or bright.
const ColourCase kColours[] = {
    {"Colour", false, {1, 2, 3, 4, 5, 6, 7, 8}},
    {"Mono", true, {0x07, 0x0F, 0x07, 0x0F, 0x07, 0x0F, 0x07, 0x0F}},
};

INSTANTIATE_TEST_SUITE_P(Screens, MarqueeColours, ::testing::ValuesIn(kColours),
                         [](const auto& info) { return std::string(info.param.name); });

class MonochromeMarquee : public MarqueeTest {
 protected:
  MonochromeMarquee() : MarqueeTest(testing::Monochrome()) {}
};

TEST_F(MonochromeMarquee, LettersAreNormalOrBrightAtRandom) {
  StartGame();
  std::map<std::uint8_t, int> seen;
  for (int step = 0; step < 10; ++step) {
    Step();
    for (int i = 0; i < 8; ++i) ++seen[AttributeAt(m.machine, 64 + 2 * i, 15)];
  }
  // 80 cells are read in all, which is 40 for each attribute if the draws divide evenly, so more
  // than 10 of each leaves a wide margin.
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_GT(seen[0x07], 10);
  EXPECT_GT(seen[0x0F], 10);
}

TEST_F(MarqueeTest, F9StopsTheMarqueeWithItsLettersLeftAndStartsItAgain) {
  StartGame();
  std::vector<std::string> boxes;
  for (std::int64_t ms : {500, 2'000, 3'000}) {
    m.backend.At(start_ms + ms,
                 [&](platform::Platform& machine) { boxes.push_back(NameBox(machine)); });
  }
  // Events run by their time, not in the order they are queued. This key stops the marquee before
  // the dumps at 500 and 2000, and the next one restarts it before the dump at 3000.
  m.backend.Extended(start_ms + 400, keys::scan::kF9);  // after a pass or two
  m.backend.Extended(start_ms + 2'500, keys::scan::kF9);
  m.backend.Char(start_ms + 3'500, keys::kEsc);
  game.PlayTurn();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].find("K A M"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[1], boxes[0]) << "stopped, the letters stay";
  EXPECT_NE(boxes[2], boxes[1]) << "running again";
  EXPECT_TRUE(game.State.MarqueeOn);
}

}  // namespace
}  // namespace kamrel::game
