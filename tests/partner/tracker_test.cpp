#include "game/partner/tracker.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "tests/game/game_fixture.h"

namespace kamrel::game::partner {
namespace {

std::string Show(const Placement& p) {
  std::ostringstream text;
  text << "shape " << int{p.Shape} << " at column " << int{p.Col} << ", row " << int{p.Row};
  return text.str();
}

// Looks at the page at every wait of the turn loop for its tick, follows
// the pieces, and compares with where the game has them.
class Watcher final : public platform::WaitInput {
 public:
  Watcher(testing::TestMachine& m) : m_(m) { m_.machine.SetWaitInput(this); }
  ~Watcher() { m_.machine.SetWaitInput(nullptr); }

  void AtWait() override {
    const platform::Platform& machine = m_.machine;
    if (!testing::WaitingForTick(machine)) return;
    const PageView view = ReadPage({machine.VideoMemory(), machine.VideoBytes()},
                                   machine.ScreenCols(), machine.ScreenRows());
    if (!view.InPlay) return;
    tracker_.Observe(view);
    ++looks;
    const int total = m_.Game().State.TotalPieces;
    if (looks > 1 && total < last_total_) ++games_after_first;
    last_total_ = total;
    for (int slot = 0; slot < 2; ++slot) {
      const PieceSlot& piece = m_.Game().State.Slots[slot];
      const Placement truth{piece.Shape, piece.Col, piece.Row};
      if (tracker_.Piece(slot) != truth) {
        ++misses;
        if (first_miss.empty()) {
          first_miss = "slot " + std::to_string(slot) + " at " +
                       std::to_string(m_.backend.NowMs()) + " ms: " + Show(truth) + ", seen " +
                       (tracker_.Piece(slot) ? Show(*tracker_.Piece(slot)) : "nothing");
        }
      }
    }
  }

  int looks = 0;
  int misses = 0;
  std::string first_miss;
  int games_after_first = 0;  // by the game's own count
  std::uint32_t GamesSeen() const { return tracker_.GamesAfterFirst(); }

 private:
  testing::TestMachine& m_;
  PieceTracker tracker_;
  int last_total_ = 0;
};

// A landed block as a piece of Blau leaves it, on a colour screen or not.
void LockShownBlock(testing::TestMachine& m, int row, int cell) {
  LockBlock(m, row, cell);
  const std::uint8_t attr =
      m.Screen().display_state.ColourMode ? Attr(ShapeTable[0].Color) : kMonoPieceAttr;
  const int col = m.Game().State.WellLeft + 2 * cell;
  std::uint8_t* page = m.machine.VideoMemory();
  for (int i = 0; i < 2; ++i)
    page[((row - 1) * m.machine.ScreenCols() + col - 1 + i) * 2 + 1] = attr;
}

// Both hands at a person's pace for many minutes, in colour and in
// monochrome (no kind told by its colour), each game begun on rows that
// lack a block in one column, so that rows go while pieces fall: whenever
// the game waits for a tick, the pieces are where the game has them, and
// the tracker has counted the games begun.
class Tracker : public ::testing::TestWithParam<bool> {};

TEST_P(Tracker, FollowsBothPiecesThroughGamesOfRandomKeys) {
  const bool mono = GetParam();
  testing::TestMachine m(mono ? testing::Monochrome() : platform::HeadlessBackend::Options{});
  Game& game = m.Game();
  m.Toolkit();
  constexpr std::int64_t kEnd = 30 * 60'000;
  std::mt19937 random(mono ? 32 : 31);
  const std::string ascii = "werafqtiopjku789456 \r";
  m.backend.Char(0, ' ');
  m.backend.Char(10, '5');
  m.backend.Char(20, keys::kEnter);
  for (std::int64_t t = 30; t < kEnd;) {
    t += t % 1500 < 1250 ? 20 + random() % 120 : 300;
    m.backend.Char(t, static_cast<std::uint8_t>(ascii[random() % ascii.size()]));
  }
  int prepared = 0;
  for (std::int64_t t = 25; t < kEnd; t += 7) {
    m.backend.At(t, [&](platform::Platform& machine) {
      if (!testing::WaitingForTick(machine) || game.State.TotalPieces != 2 ||
          game.State.Well.RowFill(24) != 0) {
        return;
      }
      const int gap = static_cast<int>(random() % kWellCells);
      for (int row = 15; row <= kWellRows; ++row) {
        for (int cell = 0; cell < kWellCells; ++cell) {
          if (cell != gap) LockShownBlock(m, row, cell);
        }
      }
      ++prepared;
    });
  }
  m.backend.Break(kEnd + 100);
  Watcher watcher(m);
  EXPECT_EQ(m.Run([&] { game.RunGames(); }), 255);
  EXPECT_GT(watcher.looks, 10'000);
  EXPECT_GT(prepared, 10);
  EXPECT_EQ(watcher.misses, 0) << watcher.first_miss << " of " << watcher.looks;
  // Each new game seen once, as a person at the screen would count them.
  EXPECT_GT(watcher.games_after_first, 5);
  EXPECT_EQ(watcher.GamesSeen(), static_cast<std::uint32_t>(watcher.games_after_first));
}

INSTANTIATE_TEST_SUITE_P(Screens, Tracker, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Monochrome" : "Colour"; });

}  // namespace
}  // namespace kamrel::game::partner
