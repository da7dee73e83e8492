/*
 * Turns the high score table into 28-byte records and back, and decides which entries it holds.
 * Encoding writes new entries through PutFields, and decoding uses the same function to test
 * whether the fields alone would give the bytes that were read. Insertion expects the places to
 * run from highest to lowest score and keeps them so; merging is repeated insertion.
 */
#include "game/high_score_table.h"

#include <algorithm>

#include "screen/formatting.h"

namespace kamrel::game {

namespace {

// A string takes 11 bytes, length and characters, so the name fills 0 to 10 and the date 17 to 27,
// the record's end.
constexpr std::size_t kNameAt = 0;
constexpr std::size_t kStartLevelAt = 11;
constexpr std::size_t kEndLevelAt = 12;
constexpr std::size_t kScoreAt = 13;
constexpr std::size_t kBonusAt = 15;
constexpr std::size_t kDateAt = 17;
constexpr std::uint8_t kHighestLevel = 9;

template <std::size_t N>
void PutString(std::span<std::uint8_t> out, const ShortString<N>& s) {
  out[0] = static_cast<std::uint8_t>(s.Length());
  for (std::size_t i = 0; i < s.Length(); ++i) out[1 + i] = s[i];
}

template <std::size_t N>
ShortString<N> GetString(std::span<const std::uint8_t> in) {
  // The span runs on to the record's end, so this limit keeps a length byte of 200 from drawing in
  // the fields behind the string.
  const std::size_t length = std::min<std::size_t>(in[0], N);
  return ShortString<N>(std::string_view(reinterpret_cast<const char*>(in.data() + 1), length));
}

void PutWord(std::span<std::uint8_t> out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value & 0xFF);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetWord(std::span<const std::uint8_t> in) {
  return static_cast<std::uint16_t>(in[0] | in[1] << 8);
}

bool SameName(std::string_view a, std::string_view b) {
  return screen::UpperStr(a).View() == screen::UpperStr(b).View();
}

// The record of an entry's fields, zero beyond its length bytes.
void PutFields(std::span<std::uint8_t> rec, const HighScoreRec& e) {
  std::fill(rec.begin(), rec.end(), 0);
  PutString(rec.subspan(kNameAt), e.Name);
  rec[kStartLevelAt] = e.StartLevel;
  rec[kEndLevelAt] = e.EndLevel;
  PutWord(rec.subspan(kScoreAt), e.Score);
  PutWord(rec.subspan(kBonusAt), e.Bonus);
  PutString(rec.subspan(kDateAt), e.Date);
}

}  // namespace

HighScoreBytes EncodeHighScores(const HighScoreTable& table) {
  HighScoreBytes bytes{};
  for (std::size_t place = 0; place < table.size(); ++place) {
    const HighScoreRec& e = table[place];
    const std::span<std::uint8_t> rec =
        std::span(bytes).subspan(place * kHighScoreRecBytes, kHighScoreRecBytes);
    // Stored wins over the fields: a change to the fields of such an entry reaches the bytes only
    // once Stored is reset.
    if (e.Stored) {
      std::copy(e.Stored->begin(), e.Stored->end(), rec.begin());
    } else {
      PutFields(rec, e);
    }
  }
  return bytes;
}

HighScoreTable DecodeHighScores(std::span<const std::uint8_t> bytes) {
  HighScoreTable table{};
  const std::size_t records =
      std::min<std::size_t>(bytes.size() / kHighScoreRecBytes, table.size());
  for (std::size_t place = 0; place < records; ++place) {
    const std::span<const std::uint8_t> rec =
        bytes.subspan(place * kHighScoreRecBytes, kHighScoreRecBytes);
    HighScoreRec& e = table[place];
    e.Name = GetString<10>(rec.subspan(kNameAt));
    e.StartLevel = rec[kStartLevelAt];
    e.EndLevel = rec[kEndLevelAt];
    e.Score = GetWord(rec.subspan(kScoreAt));
    e.Bonus = GetWord(rec.subspan(kBonusAt));
    e.Date = GetString<10>(rec.subspan(kDateAt));
    HighScoreRecBytes fields{};
    PutFields(fields, e);
    // A length byte of 12 is read as 10 and would be written as 10, so the comparison fails and
    // the original bytes are kept.
    if (!std::equal(rec.begin(), rec.end(), fields.begin())) {
      e.Stored.emplace();
      std::copy(rec.begin(), rec.end(), e.Stored->begin());
    }
  }
  return table;
}

bool BeatsAPlace(const HighScoreTable& table, std::uint16_t score) {
  // Strictly less: equalling the lowest score of a full table is not enough, and 0 beats nothing,
  // not even an empty place.
  return std::any_of(table.begin(), table.end(),
                     [score](const HighScoreRec& e) { return e.Score < score; });
}

bool InsertEntry(HighScoreTable& table, const HighScoreRec& entry) {
  for (std::size_t place = 0; place < table.size();) {
    if (table[place].Name.Empty() || !SameName(table[place].Name, entry.Name)) {
      ++place;
      continue;
    }
    if (table[place].Score > entry.Score) return false;
    // The entries below close the gap and the last place becomes empty. `place` stays put, since
    // the next entry to check now stands there.
    std::move(table.begin() + static_cast<std::ptrdiff_t>(place) + 1, table.end(),
              table.begin() + static_cast<std::ptrdiff_t>(place));
    table.back() = {};
  }
  const auto at = std::find_if(table.begin(), table.end(),
                               [&](const HighScoreRec& e) { return e.Score < entry.Score; });
  if (at == table.end()) return false;
  // The last place drops out: with `at` at index 4, entries 4 to 18 move to 5 to 19, last first
  // because the ranges overlap.
  std::move_backward(at, table.end() - 1, table.end());
  *at = entry;
  return true;
}

int MergeHighScores(HighScoreTable& table, const HighScoreTable& loaded) {
  const HighScoreTable before = table;
  for (const HighScoreRec& e : loaded) {
    if (!e.Name.Empty()) InsertEntry(table, e);
  }
  const auto holds = [](const HighScoreTable& t, const HighScoreRec& e) {
    return std::find(t.begin(), t.end(), e) != t.end();
  };
  // Counted at the end, not from InsertEntry's results: a later entry can push out an earlier one,
  // and storing an identical entry again also returns true.
  return static_cast<int>(std::count_if(loaded.begin(), loaded.end(), [&](const HighScoreRec& e) {
    return !e.Name.Empty() && holds(table, e) && !holds(before, e);
  }));
}

String255 FormatEntry(const HighScoreTable& table, int place, bool with_bonus) {
  const HighScoreRec& e = table[static_cast<std::size_t>(place - 1)];
  if (e.Name.Empty()) return {};
  using screen::NumKind;
  String255 line = screen::FormatNumber(place, 10, 2, ' ', NumKind::Signed16);
  line.Append(". ").Append(screen::PadRightStr(e.Name, ' ', 11));
  // Level 12 is shown as 9, one digit, so the columns after it stay aligned; the entry itself
  // keeps 12.
  line.Append(screen::ByteStr(std::min(e.StartLevel, kHighestLevel)))
      .Append("-")
      .Append(screen::ByteStr(std::min(e.EndLevel, kHighestLevel)));
  line.Append(screen::FormatNumber(e.Score, 10, 7, ' ', NumKind::Unsigned16Word));
  if (with_bonus) {
    line.Append("/").Append(screen::PadRightStr(screen::WordStr(e.Bonus), ' ', 7));
  } else {
    line.Append("  ");
  }
  line.Append(e.Date).Append(" ");
  return line;
}

}  // namespace kamrel::game
