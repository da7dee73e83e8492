// KAMSCORE.DAT as it may come from anywhere: the table it decodes to is
// shown on the Top Twenty screen and encoded again, to the same bytes; and,
// as the page loads one, its two halves merged, one into the other.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/game.h"
#include "game/high_score_table.h"
#include "tests/support/test_machine.h"

namespace {

// One machine for the whole run: starting one costs far more than a screen.
kamrel::testing::TestMachine& Machine() {
  static kamrel::testing::TestMachine m;
  static const bool started = (m.Toolkit().windows.InitWindows(), true);
  (void)started;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kamrel;
  const game::HighScoreTable table = game::DecodeHighScores(std::span(data, size));
  if (game::DecodeHighScores(game::EncodeHighScores(table)) != table) __builtin_trap();
  // The whole entries it was read from go back as they came.
  const game::HighScoreBytes again = game::EncodeHighScores(table);
  const std::size_t whole = std::min(size, game::kHighScoreTableBytes) / game::kHighScoreRecBytes *
                            game::kHighScoreRecBytes;
  if (!std::equal(data, data + whole, again.begin())) __builtin_trap();
  // The merge makes no entry of its own and counts only what it took.
  const std::size_t half = size / 2;
  game::HighScoreTable merged = game::DecodeHighScores(std::span(data, half));
  const game::HighScoreTable stored = merged;
  const game::HighScoreTable loaded = game::DecodeHighScores(std::span(data + half, size - half));
  const int taken = game::MergeHighScores(merged, loaded);
  const auto holds = [](const game::HighScoreTable& t, const game::HighScoreRec& e) {
    return std::find(t.begin(), t.end(), e) != t.end();
  };
  const auto named = [](const game::HighScoreRec& e) { return !e.Name.Empty(); };
  if (taken < 0 || taken > std::count_if(loaded.begin(), loaded.end(), named)) __builtin_trap();
  for (const game::HighScoreRec& e : merged) {
    if (named(e) && !holds(stored, e) && !holds(loaded, e)) __builtin_trap();
  }
  if (game::DecodeHighScores(game::EncodeHighScores(merged)) != merged) __builtin_trap();
  testing::TestMachine& m = Machine();
  m.Game().HighScores = table;
  m.backend.Char(m.backend.NowMs() + 10, 'x');
  m.Game().ShowTopTwenty();
  return 0;
}
