/*
 * Runs the Top Twenty page and the name entry on a headless machine, with keys and screen dumps
 * scheduled on its clock beforehand. They have to be queued before the call under test, because
 * that call waits for the keys and returns only after it has used them. A dump is timed between
 * two keys so that it catches a page while it waits. Where PendingEvents must be 0, the number of
 * queued keys also tells how many pages were shown.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::game {
namespace {

// Twenty entries of 2000, 1900, ... 100 points, as KAMSCORE.DAT would hold them.
HighScoreTable TwentyEntries() {
  constexpr std::string_view kNames[] = {
      "Anna", "Bernd", "Carla", "Dieter", "Eva",  "Fritz", "Gabi",   "Hans", "Ilse", "J\x94rg",
      "Karl", "Lena",  "Max",   "Nina",   "Otto", "Paula", "Quirin", "Rosa", "Sepp", "Tina"};
  HighScoreTable table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    HighScoreRec& e = table[i];
    e.Name = kNames[i];
    // Start levels cycle through 0 to 3 with the end level two higher, and the two dates
    // alternate, so neighbouring rows differ.
    e.StartLevel = static_cast<std::uint8_t>(i % 4);
    e.EndLevel = static_cast<std::uint8_t>(i % 4 + 2);
    e.Score = static_cast<std::uint16_t>(2000 - 100 * i);
    e.Bonus = static_cast<std::uint16_t>(10 * i);
    e.Date = i % 2 ? "21.12.1993" : "  5.3.1993";
  }
  return table;
}

// The order of the members matters: m is built first because game is a reference obtained from it.
class HighScoresTest : public ::testing::Test {
 protected:
  explicit HighScoresTest(platform::HeadlessBackend::Options options = {}) : m(options) {
    m.Toolkit().windows.InitWindows();
  }

  // Dumps the page at `at_ms`, while the program waits.
  void SnapAt(std::int64_t at_ms, bool attributes = true) {
    // The callback runs later, inside the call under test, so snaps stays empty until then.
    m.backend.At(at_ms, [this, attributes](platform::Platform& p) {
      snaps.push_back(testing::ScreenDump(p, attributes));
    });
  }

  testing::TestMachine m;
  Game& game = m.Game();
  std::vector<std::string> snaps;
};

class MonochromeHighScoresTest : public HighScoresTest {
 protected:
  MonochromeHighScoresTest() : HighScoresTest(testing::Monochrome()) {}
};

TEST_F(HighScoresTest, TheTopTwentyInColour) {
  game.HighScores = TwentyEntries();
  SnapAt(100);
  m.backend.Char(200, 'x');
  game.ShowTopTwenty();
  ASSERT_EQ(snaps.size(), 1u);
  testing::ExpectGolden("top_twenty_colour", snaps[0]);
  EXPECT_EQ(m.backend.PendingEvents(), 0u);
}

TEST_F(MonochromeHighScoresTest, TheTopTwentyInMonochrome) {
  game.HighScores = TwentyEntries();
  SnapAt(100);
  m.backend.Char(200, 'x');
  game.ShowTopTwenty();
  ASSERT_EQ(snaps.size(), 1u);
  testing::ExpectGolden("top_twenty_mono", snaps[0]);
}

TEST_F(HighScoresTest, TheNameEntryOnTheLastRow) {
  m.backend.Char(50, 'x');  // the table under it, as after a game
  m.backend.Type(100, "anna");
  // At 200 the letters have been typed and Enter at 300 has not come yet, so the dump shows the
  // field still open.
  SnapAt(200);
  m.backend.Char(300, keys::kEnter);
  game.ShowTopTwenty();
  EXPECT_TRUE(game.AskPlayerName());
  testing::ExpectGolden("name_entry", snaps.at(0));
}

TEST(HighScores, WhatTheNameEntryMakesOfTheKeys) {
  struct Case {
    const char* what;
    std::string_view typed;
    std::uint8_t end;
    bool entered;
    std::string_view name;
  };
  // The string with \x81 is split before "ber" because b and e are hex digits and would be read as
  // part of the escape. Capitals are set when Enter is taken; Esc leaves "anna" as typed. Of the
  // thirteen letters in the long name the first ten remain.
  const Case cases[] = {
      {"spaces trimmed, capitals", "  anna  ", keys::kEnter, true, "Anna"},
      {"after a letter lower case", "hANS-pETER", keys::kEnter, true, "Hans-Peter"},
      {"umlauts",
       "j\x94rg \x81"
       "ber",
       keys::kEnter, true,
       "J\x94rg \x9A"
       "ber"},
      {"ten characters at most", "abcdefghijklm", keys::kEnter, true, "Abcdefghij"},
      {"Esc stores nothing", "anna", keys::kEsc, false, "anna"},
      {"an empty name stores nothing", "   ", keys::kEnter, false, ""},
  };
  for (const Case& c : cases) {
    // Each case gets a new machine, since a name left in the state would be offered again by the
    // next entry.
    testing::TestMachine machine;
    machine.Toolkit().windows.InitWindows();
    Game& g = machine.Game();
    const std::int64_t t = machine.backend.Type(100, c.typed);
    // The typed strings differ in length, so the closing key is timed from what Type returns.
    machine.backend.Char(t + 10, c.end);
    EXPECT_EQ(g.AskPlayerName(), c.entered) << c.what;
    EXPECT_EQ(g.State.PlayerName.View(), c.name) << c.what;
    EXPECT_FALSE(g.State.MusicOff) << c.what;
  }
}

TEST_F(HighScoresTest, F7SilencesTheTunesAndKeepsTheFieldOpen) {
  m.backend.Type(100, "anna");
  // F7 comes between the letters and Enter. The name must still be completed afterwards, so the
  // key neither ends the entry nor adds a character.
  m.backend.Extended(200, keys::scan::kF7);
  m.backend.Char(300, keys::kEnter);
  EXPECT_TRUE(game.AskPlayerName());
  EXPECT_EQ(game.State.PlayerName.View(), "Anna");
  EXPECT_TRUE(game.State.MusicOff);
}

TEST_F(HighScoresTest, TheLastNameIsOfferedAgain) {
  game.State.PlayerName = "Anna";
  m.backend.Char(100, keys::kEnter);
  EXPECT_TRUE(game.AskPlayerName());
  EXPECT_EQ(game.State.PlayerName.View(), "Anna");
}

TEST_F(HighScoresTest, AQualifyingGameShowsTheTableAsksTheNameAndShowsItAgain) {
  // 150 points beat place 20 with its 100 but not place 19 with its 200, so the new entry goes to
  // index 19.
  game.State.Score = 150;
  game.State.Bonus = 20;
  game.State.StartLevel = 2;
  game.State.Level = 4;
  game.HighScores = TwentyEntries();
  SnapAt(100, false);
  m.backend.Char(200, 'x');  // the table
  const std::int64_t t = m.backend.Type(300, "zoe");
  m.backend.Char(t + 10, keys::kEnter);
  SnapAt(t + 100, false);
  m.backend.Char(t + 200, 'x');  // the table again
  game.HandleHighScore(game.State.StartLevel, game.State.Level);
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(game.HighScores[19].Name.View(), "Zoe");
  EXPECT_EQ(game.HighScores[19].Date.View(), "21.12.1993");
  EXPECT_EQ(game.HighScores[19].StartLevel, 2);
  EXPECT_EQ(game.HighScores[19].EndLevel, 4);
  // Place 20 is printed in the form without bonus, so the 20 bonus points do not follow the 150.
  EXPECT_NE(snaps[1].find("20. Zoe        2-4    150  21.12.1993"), std::string::npos);
  ASSERT_EQ(game.NewHighScores.size(), 1u);
  EXPECT_EQ(m.backend.PendingEvents(), 0u);
}

TEST_F(HighScoresTest, NoPointsShowTheTableOnceAndAskNothing) {
  // 0 points do not beat even an empty place, so a single key must be enough to get through the
  // call.
  game.State.Score = 0;
  m.backend.Char(100, 'x');
  game.HandleHighScore(0, 0);
  EXPECT_EQ(game.HighScores, HighScoreTable{});
  EXPECT_TRUE(game.NewHighScores.empty());
  EXPECT_EQ(m.backend.PendingEvents(), 0u);
}

TEST_F(HighScoresTest, EscInTheNameEntryStoresNothingAndShowsNoSecondTable) {
  // 5 points beat an empty place, so the name is asked. One x is queued for the first table and
  // none for a second, which Esc has to prevent.
  game.State.Score = 5;
  m.backend.Char(100, 'x');
  m.backend.Type(200, "anna");
  m.backend.Char(300, keys::kEsc);
  game.HandleHighScore(0, 0);
  EXPECT_EQ(game.HighScores, HighScoreTable{});
  EXPECT_EQ(m.backend.PendingEvents(), 0u);
}

// A tab in a stored name is a cell like any other byte, on both halves of
// the table: the date after it stays in its column.
TEST_F(HighScoresTest, ATabInAStoredNameTakesOneCell) {
  std::vector<std::string> rows;
  for (const char* name : {"\tAB", " AB"}) {
    game.HighScores = TwentyEntries();
    for (std::size_t place : {0, 10, 15}) game.HighScores[place].Name = name;
    // The clock has moved on during the previous pass, so the key is timed from the present
    // moment.
    m.backend.Char(m.backend.NowMs() + 10, 'x');
    game.ShowTopTwenty();
    for (int row : {4, 17}) rows.push_back(testing::ScreenRow(m.machine, row));
  }
  // Rows 4 and 17 are collected for the name with the tab first, then for the one with the blank,
  // so 0 pairs with 2 and 1 with 3. The tab's cell reads as a blank in the row text.
  EXPECT_EQ(rows[0], rows[2]);
  EXPECT_EQ(rows[1], rows[3]);
  EXPECT_NE(rows[0].find(" AB        0-2   2000/0        5.3.1993"), std::string::npos) << rows[0];
}

TEST_F(HighScoresTest, AnyStoredTableShowsWithinTheScreen) {
  std::mt19937 random(1994);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> bytes(kHighScoreTableBytes);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    game.HighScores = DecodeHighScores(bytes);
    m.backend.Char(m.backend.NowMs() + 10, 'x');
    game.ShowTopTwenty();
    // Every byte is one glyph: nothing moved the rows of the table.
    EXPECT_EQ(testing::ScreenRow(m.machine, 25).find("Weiter mit Tastendruck."), 28u);
    // These rows carry no entries and must stay blank. A line feed in a name, acted on instead of
    // drawn, could push text into them.
    for (int row : {2, 3, 14, 15, 16}) {
      EXPECT_EQ(testing::ScreenRow(m.machine, row), std::string(80, ' ')) << row;
    }
    EXPECT_EQ(m.Toolkit().writer.ControlChars, 1);
  }
}

}  // namespace
}  // namespace kamrel::game
