// The Top Twenty: twenty 28-byte entries, which are also the whole content
// of KAMSCORE.DAT. The rules of the table live here, apart from its screens
// and files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/short_string.h"

namespace kamrel::game {

// The file layout: name (length byte + 10), start level, end level, score
// and bonus as little-endian words, date (length byte + 10).
inline constexpr std::size_t kHighScoreRecBytes = 28;
using HighScoreRecBytes = std::array<std::uint8_t, kHighScoreRecBytes>;

struct HighScoreRec {
  ShortString<10> Name;  // empty: an empty entry
  std::uint8_t StartLevel = 0;
  std::uint8_t EndLevel = 0;
  std::uint16_t Score = 0;
  std::uint16_t Bonus = 0;
  ShortString<10> Date;  // day.month.year right-aligned in 10
  // The bytes an entry was read from where its fields do not say them all
  // (another program's bytes beyond a length, a length above 10): it is
  // written back as it was. None for a new entry.
  std::optional<HighScoreRecBytes> Stored;

  bool operator==(const HighScoreRec&) const = default;
};

// The file the table is kept in.
inline constexpr std::string_view kHighScoreFile = "KAMSCORE.DAT";

inline constexpr int kHighScorePlaces = 20;
using HighScoreTable = std::array<HighScoreRec, kHighScorePlaces>;

inline constexpr std::size_t kHighScoreTableBytes = kHighScoreRecBytes * kHighScorePlaces;
using HighScoreBytes = std::array<std::uint8_t, kHighScoreTableBytes>;

// The bytes of a table: a stored entry as it was read, a new one with
// zeros beyond its length bytes.
HighScoreBytes EncodeHighScores(const HighScoreTable& table);
// A table from stored bytes, whatever they hold: as many whole records as
// there are (the rest stays empty), length bytes above 10 taken as 10.
HighScoreTable DecodeHighScores(std::span<const std::uint8_t> bytes);

// Whether `score` beats some place (empty places hold 0 points).
bool BeatsAPlace(const HighScoreTable& table, std::uint16_t score);

// Stores `entry` by the table's rules: names are compared upper-cased; a
// better old entry of the same name keeps its place and nothing is stored;
// otherwise the old one goes, and the new one is placed below every entry
// of at least its score. False when nothing was stored.
bool InsertEntry(HighScoreTable& table, const HighScoreRec& entry);

// Stores every entry of `loaded` in `table` by the same rules, as a run's
// save merges its own into a table another run saved meanwhile. Gives how
// many of them are in the table now that were not before.
int MergeHighScores(HighScoreTable& table, const HighScoreTable& loaded);

// One place (1..20) as a line of the table; empty for an empty place.
// Levels the game does not have are shown as its highest, so that a line
// stays as wide as a real one.
String255 FormatEntry(const HighScoreTable& table, int place, bool with_bonus);

}  // namespace kamrel::game
