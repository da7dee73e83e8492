// KAMSCORE.DAT as it may come from anywhere: the table it decodes to is
// shown on the Top Twenty screen and encoded again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/game.h"
#include "game/high_score_table.h"
#include "tests/support/test_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kamrel;
  const game::HighScoreTable table = game::DecodeHighScores(std::span(data, size));
  if (game::DecodeHighScores(game::EncodeHighScores(table)) != table) __builtin_trap();
  testing::TestMachine m;
  m.Toolkit().windows.InitWindows();
  m.Game().HighScores = table;
  m.backend.Char(10, 'x');
  m.Game().ShowTopTwenty();
  return 0;
}
