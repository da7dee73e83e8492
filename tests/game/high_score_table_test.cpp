/*
 * Pins down the rules of the score table: who gets a place, how same names and equal points are
 * settled, how a place is printed, and how the table turns into bytes and back. Entry and
 * FullTable build the inputs, and Names reduces a table to its filled names in place order, so a
 * wrong position shows up as a wrong list. InsertEntry and MergeHighScores change the table they
 * are given and report what they stored, so the tests check both the report and the table.
 */
#include "game/high_score_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace kamrel::game {
namespace {

HighScoreRec Entry(std::string_view name, std::uint16_t score, std::string_view date = "1.1.1994") {
  HighScoreRec e;
  e.Name = name;
  e.StartLevel = 1;
  e.EndLevel = 3;
  e.Score = score;
  // Integer division: 65535 points give a bonus of 6553, which the entry line test relies on.
  e.Bonus = score / 10;
  e.Date = date;
  return e;
}

// Twenty entries of 2000, 1900, ... 100 points.
HighScoreTable FullTable() {
  HighScoreTable table{};
  for (int i = 0; i < kHighScorePlaces; ++i) {
    // Built by appending: g++ 12 warns falsely on "P" + to_string when optimising.
    const std::string name = std::string(1, 'P').append(std::to_string(i + 1));
    // Index 0 is place 1 with 2000 points, index 19 is place 20 with 100, the score to beat in the
    // tests below.
    table[static_cast<std::size_t>(i)] = Entry(name, static_cast<std::uint16_t>(2000 - 100 * i));
  }
  return table;
}

std::vector<std::string> Names(const HighScoreTable& table) {
  std::vector<std::string> names;
  for (const HighScoreRec& e : table) {
    // Empty places are skipped, so a partly filled table compares equal to a short list.
    if (!e.Name.Empty()) names.emplace_back(e.Name.View());
  }
  return names;
}

TEST(HighScoreTable, WhoQualifies) {
  const HighScoreTable empty{};
  // Zero points earn no place even while all places are free.
  EXPECT_FALSE(BeatsAPlace(empty, 0));
  EXPECT_TRUE(BeatsAPlace(empty, 1));
  const HighScoreTable full = FullTable();
  EXPECT_FALSE(BeatsAPlace(full, 100));  // equal to place 20
  EXPECT_TRUE(BeatsAPlace(full, 101));
}

TEST(HighScoreTable, OnePointMoreThanPlaceTwentyDropsIt) {
  HighScoreTable table = FullTable();
  EXPECT_FALSE(InsertEntry(table, Entry("Neu", 100)));
  EXPECT_EQ(table, FullTable());
  ASSERT_TRUE(InsertEntry(table, Entry("Neu", 101)));
  EXPECT_EQ(table[19].Name.View(), "Neu");
  EXPECT_EQ(table[18].Name.View(), "P19");
}

TEST(HighScoreTable, EqualScoresGoBelowTheOlderOnes) {
  HighScoreTable table{};
  ASSERT_TRUE(InsertEntry(table, Entry("Erster", 500)));
  ASSERT_TRUE(InsertEntry(table, Entry("Zweiter", 500)));
  ASSERT_TRUE(InsertEntry(table, Entry("Dritter", 700)));
  EXPECT_EQ(Names(table), (std::vector<std::string>{"Dritter", "Erster", "Zweiter"}));
}

TEST(HighScoreTable, NamesAreComparedUpperCasedAndTheBetterEntryStays) {
  struct Case {
    const char* what;
    std::uint16_t score;
    bool stored;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"a lower score stores nothing", 299, false, {"Bernd", "Anna", "Carla"}},
      {"an equal score replaces the old entry", 300, true, {"Bernd", "ANNA", "Carla"}},
      {"a higher one moves up", 450, true, {"ANNA", "Bernd", "Carla"}},
  };
  for (const Case& c : cases) {
    HighScoreTable table{};
    InsertEntry(table, Entry("Bernd", 400));
    InsertEntry(table, Entry("Anna", 300));
    InsertEntry(table, Entry("Carla", 200));
    // "ANNA" meets the stored "Anna" with 300 points: 299 is refused, 300 takes over the place
    // with the new spelling, and 450 climbs past Bernd's 400.
    EXPECT_EQ(InsertEntry(table, Entry("ANNA", c.score)), c.stored) << c.what;
    EXPECT_EQ(Names(table), c.names) << c.what;
  }
}

// FullTable() after "Neu" with 2500 points and "Auch" with 250.
std::vector<std::string> PushedOut() {
  std::vector<std::string> names = Names(FullTable());
  // P19 and P20 drop out. P18 has 300 points, so "Auch" with 250 lands right below it, and the two
  // new names bring the list back to twenty.
  names.resize(18);
  names.insert(names.begin(), "Neu");
  names.push_back("Auch");
  return names;
}

TEST(HighScoreTable, ALoadedTableIsMergedByTheSameRulesAndSaysWhatItAdded) {
  const auto table = [](std::initializer_list<HighScoreRec> entries) {
    HighScoreTable t{};
    std::size_t place = 0;
    // Fills the places in the order given, without sorting, so a loaded table may be out of order,
    // as with Anna's 300 before Bernd's 500.
    for (const HighScoreRec& e : entries) t[place++] = e;
    return t;
  };
  struct Case {
    const char* what;
    HighScoreTable stored, loaded;
    std::vector<std::string> names;
    // Counts replacements as well as new names: in the second case BERND and Carla count, while
    // ANNA's 350 loses to the stored 400.
    int taken;
  };
  const Case cases[] = {
      {"into an empty table, by their points",
       {},
       table({Entry("Anna", 300), Entry("Bernd", 500)}),
       {"Bernd", "Anna"},
       2},
      {"a better stored entry of the name stays, a better loaded one takes its place",
       table({Entry("Anna", 400), Entry("Bernd", 200)}),
       table({Entry("ANNA", 350), Entry("BERND", 450), Entry("Carla", 300)}),
       {"BERND", "Anna", "Carla"},
       2},
      {"the same table again adds nothing", FullTable(), FullTable(), Names(FullTable()), 0},
      {"better entries push the last places out", FullTable(),
       table({Entry("Nicht", 100), Entry("Auch", 250), Entry("Neu", 2500)}), PushedOut(), 2},
  };
  for (const Case& c : cases) {
    HighScoreTable merged = c.stored;
    EXPECT_EQ(MergeHighScores(merged, c.loaded), c.taken) << c.what;
    EXPECT_EQ(Names(merged), c.names) << c.what;
  }
}

TEST(HighScoreTable, UmlautsMatchTheirCapitals) {
  HighScoreTable table{};
  InsertEntry(table, Entry("J\x94rg", 300));  // Jörg
  // The table has free places, so only a match with the stored name can refuse these 100 points.
  EXPECT_FALSE(InsertEntry(table, Entry("J\x99RG", 100)));
  EXPECT_EQ(Names(table).size(), 1u);
}

TEST(HighScoreTable, EntryLinesWithAndWithoutBonus) {
  HighScoreTable table{};
  HighScoreRec e = Entry("Anna", 1234, "  5.3.1993");
  e.Bonus = 56;
  // Written straight into the places, bypassing InsertEntry, because only the formatting matters
  // here. FormatEntry counts places from 1, so index 11 is place 12.
  table[0] = e;
  table[11] = Entry("Hans-Peter", 65535, "21.12.1993");
  EXPECT_EQ(FormatEntry(table, 1, true).View(), " 1. Anna       1-3   1234/56       5.3.1993 ");
  EXPECT_EQ(FormatEntry(table, 1, false).View(), " 1. Anna       1-3   1234    5.3.1993 ");
  EXPECT_EQ(FormatEntry(table, 12, true).View(), "12. Hans-Peter 1-3  65535/6553   21.12.1993 ");
  EXPECT_EQ(FormatEntry(table, 1, true).Length(), 44u);
  // Six columns fewer than with the bonus: the slash and its five digits.
  EXPECT_EQ(FormatEntry(table, 1, false).Length(), 38u);
  EXPECT_TRUE(FormatEntry(table, 2, true).Empty());
}

TEST(HighScoreTable, TheBytesFollowTheFileLayout) {
  HighScoreTable table{};
  HighScoreRec e = Entry("Anna", 0x1234, " 5.3.1993");
  e.Bonus = 0xABCD;
  e.StartLevel = 2;
  e.EndLevel = 7;
  // The second place is used so that its record starts at byte 28, which also checks the record
  // size. In the record, name length and ten characters come first, then the two levels, score and
  // bonus with the low byte first, and the date length with ten characters.
  table[1] = e;
  const HighScoreBytes bytes = EncodeHighScores(table);
  EXPECT_EQ(bytes.size(), 560u);
  const std::uint8_t expected[28] = {4,   'A', 'n', 'n',  'a',  0,    0,    0, 0,   0,
                                     0,   2,   7,   0x34, 0x12, 0xCD, 0xAB, 9, ' ', '5',
                                     '.', '3', '.', '1',  '9',  '9',  '3',  0};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), bytes.begin() + 28));
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 28, [](auto b) { return b == 0; }));
  EXPECT_EQ(DecodeHighScores(bytes), table);
}

TEST(HighScoreTable, ForeignBytesAreClampedWhereShownAndKeptWhereStored) {
  HighScoreBytes bytes{};
  bytes[0] = 200;  // a name length past its field
  for (int i = 1; i < 11; ++i) bytes[static_cast<std::size_t>(i)] = 'X';
  bytes[11] = 99;  // no such level
  bytes[17] = 255;
  bytes[28 + 20] = 0x5A;  // a byte beyond the length of an empty entry
  // Only whole records count.
  const HighScoreTable table = DecodeHighScores(std::span(bytes).first(28 * 2 + 27));
  EXPECT_EQ(table[0].Name.View(), "XXXXXXXXXX");
  EXPECT_EQ(table[0].StartLevel, 99);
  EXPECT_EQ(table[0].Date.Length(), 10u);
  EXPECT_TRUE(table[1].Name.Empty());
  // The 83 bytes passed in hold two whole records; the 27 left over are one short of a third.
  EXPECT_TRUE(table[2].Name.Empty());
  // Columns 15 to 17 hold the levels: the stored 99 is shown as 9, the end level is 0.
  EXPECT_EQ(FormatEntry(table, 1, true).View().substr(15, 3), "9-0");
  EXPECT_LE(FormatEntry(table, 1, true).Length(), 44u);
  // Written back, the stored entries are what they were, byte for byte.
  const HighScoreBytes again = EncodeHighScores(table);
  // The lengths 200 and 255 and the stray 0x5A must all survive, so decoding may not tidy them up.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 28 * 2, again.begin()));
  EXPECT_TRUE(std::all_of(again.begin() + 28 * 2, again.end(), [](auto b) { return b == 0; }));
}

TEST(HighScoreTable, AnyBytesDecodeToATableThatFormatsWithinItsLinesAndEncodesBack) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(1993);
  for (int round = 0; round < 2000; ++round) {
    // Lengths from 0 to 699 cover empty input, broken records and more than the 560 bytes of a
    // table.
    std::vector<std::uint8_t> bytes(random() % 700);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const HighScoreTable table = DecodeHighScores(bytes);
    for (int place = 1; place <= kHighScorePlaces; ++place) {
      EXPECT_LE(FormatEntry(table, place, true).Length(), 44u);
    }
    EXPECT_EQ(DecodeHighScores(EncodeHighScores(table)), table);
    // Rounds down to whole records within the table: 300 bytes give 280, 699 give 560. Bytes past
    // that are not kept and cannot be compared.
    const std::size_t whole = std::min(bytes.size(), kHighScoreTableBytes) / 28 * 28;
    const HighScoreBytes again = EncodeHighScores(table);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole),
                           again.begin()));
  }
}

}  // namespace
}  // namespace kamrel::game
