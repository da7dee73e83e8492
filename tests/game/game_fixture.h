// A game on the headless machine, started as the sequence of games starts
// it, with helpers to script keys and to set up the well.
#pragma once

#include <gtest/gtest.h>

#include "game/game.h"
#include "game/shape_table.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"
#include "tests/support/well_check.h"

namespace kamrel::game {

// Puts a locked block into the well, on the page too, as a landed piece would.
inline void LockBlock(Game& game, platform::Platform& machine, int row, int cell) {
  GameState& s = game.State;
  s.WellGrid[s.CurGrid][(row - 1) * kWellCells + cell] = CellLocked;
  s.RowFill[row] = static_cast<std::uint8_t>(s.RowFill[row] + 2);
  std::uint8_t* page = machine.VideoMemory() + ((row - 1) * 80 + s.WellLeft - 1 + 2 * cell) * 2;
  page[0] = page[2] = 0xDB;
  page[1] = page[3] = 0x0E;
}

class GameFixture : public ::testing::Test {
 protected:
  explicit GameFixture(platform::HeadlessBackend::Options options = {}) : m(options) {}

  // The timer at the game's rate and a new game at `level`, answered in the
  // level prompt.
  void StartGame(std::uint8_t level = 0) {
    m.Toolkit().windows.InitWindows();
    screen::Timer& timer = m.Screen().timer;
    timer.StartTimerChannel(0);
    timer.SetTimerFrequency(0, 1000.0);
    const std::int64_t now = m.backend.NowMs();
    m.backend.Char(now + 10, static_cast<std::uint8_t>('0' + level));
    m.backend.Char(now + 20, keys::kEnter);
    game.NewGame();
    game.SetLevelSpeed();
    m.Toolkit().control.BreakOff();
    start_ms = m.backend.NowMs();
  }

  // Every draw of the random generator gives `kind` (0..6) for the kept
  // fourth draw of a next-piece choice; other draws give 0.
  void ForceKinds(std::vector<std::uint16_t> kinds) {
    m.machine.Random().SetDrawSource(
        [kinds, n = std::size_t{0}](std::uint16_t) mutable { return kinds[n++ % kinds.size()]; });
  }

  void Lock(int row, int cell) { LockBlock(game, m.machine, row, cell); }
  // Locks a whole row but the cells listed.
  void LockRowExcept(int row, std::initializer_list<int> gaps) {
    for (int cell = 0; cell < kWellCells; ++cell) {
      if (std::find(gaps.begin(), gaps.end(), cell) == gaps.end()) Lock(row, cell);
    }
  }

  // Takes a slot's piece out of the well and off the page.
  void Remove(int slot) { game.ErasePiece(slot); }
  // Puts a slot's piece (taken out before) at another place, well and page in step.
  void Put(int slot, int col, int row, std::uint8_t shape) {
    PieceSlot& piece = game.State.Slots[slot];
    piece.Col = static_cast<std::int8_t>(col);
    piece.Row = static_cast<std::int8_t>(row);
    piece.Shape = shape;
    piece.Falling = true;
    ASSERT_EQ(game.TryPlace(slot), 2);
    game.DrawPiece(col, row, shape);
  }

  void ExpectWellAgrees(std::array<bool, 2> in_well = {true, true}) {
    EXPECT_EQ(testing::CheckWell(game, m.machine, in_well), "");
  }

  testing::TestMachine m;
  Game& game = m.Game();
  std::int64_t start_ms = 0;
};

}  // namespace kamrel::game
