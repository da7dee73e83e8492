#include <random>

#include "tests/game/game_fixture.h"

namespace kamrel::game {
namespace {

// Both hands hammer the keyboard for many minutes of play; whenever the
// game waits for a tick, well, counts and page agree. Each game starts on
// rows that miss one block in the same column, so that rows are completed
// and removed while pieces fall.
TEST(Soak, RandomKeysForBothHandsKeepTheWellConsistent) {
  testing::TestMachine m;
  Game& game = m.Game();
  m.Toolkit();
  constexpr std::int64_t kMinutes = 60;
  constexpr std::int64_t kEnd = kMinutes * 60'000;

  std::mt19937 random(1993);
  const std::string ascii = "WERAFQTIOPJKU7894561 +Z\r";
  namespace scan = keys::scan;
  const std::uint8_t extended[] = {scan::kHome, scan::kPgUp, scan::kUp, scan::kLeft, scan::kRight,
                                   scan::kEnd,  scan::kF7,   scan::kF8, scan::kF9};
  m.backend.Char(0, ' ');  // leaves the title
  m.backend.Char(10, '9');
  m.backend.Char(20, keys::kEnter);
  for (std::int64_t t = 30; t < kEnd;) {
    // Bursts of keys with short rests, so that a game's end finds the
    // keyboard quiet for a moment, as it waits for.
    t += t % 1500 < 1250 ? 5 + random() % 40 : 260;
    if (random() % 8 == 0) {
      m.backend.Extended(t, extended[random() % std::size(extended)]);
    } else {
      m.backend.Char(t, static_cast<std::uint8_t>(std::tolower(ascii[random() % ascii.size()])));
    }
  }

  int checks = 0;
  int prepared_games = 0;
  std::uint16_t rows_removed = 0;
  std::string first_fault;
  for (std::int64_t t = 25; t < kEnd; t += 7) {
    m.backend.At(t, [&](platform::Platform& machine) {
      if (!first_fault.empty() || !testing::WaitingForTick(machine)) return;
      if (game.State.TotalPieces == 2 && game.State.Well.RowFill(24) == 0) {
        const int gap = static_cast<int>(random() % kWellCells);
        for (int row = 13; row <= kWellRows; ++row) {
          for (int cell = 0; cell < kWellCells; ++cell) {
            if (cell != gap) LockBlock(m, row, cell);
          }
        }
        ++prepared_games;
      }
      rows_removed = std::max(rows_removed, game.State.RowsRemoved);
      ++checks;
      first_fault = testing::CheckWell(game, machine);
      if (!first_fault.empty()) first_fault = "at " + std::to_string(t) + " ms:\n" + first_fault;
    });
  }
  m.backend.Break(kEnd + 100);

  EXPECT_EQ(m.Run([&] { game.RunGames(); }), 255);
  EXPECT_EQ(first_fault, "");
  EXPECT_GT(checks, 40'000) << "too little play to show much";
  EXPECT_GT(prepared_games, 10);
  EXPECT_GT(rows_removed, 0);
}

}  // namespace
}  // namespace kamrel::game
