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

// Puts a locked block into the well and shows it, as a landed piece leaves
// it. The game is between two moves, in its well window; its attribute and
// cursor stay as they were.
inline void LockBlock(testing::TestMachine& m, int row, int cell) {
  Game& game = m.Game();
  screen::TextScreen& text = m.Screen().text;
  game.State.Well.LockCell(row, cell);
  const std::uint8_t attr = text.CurAttr();
  const std::uint8_t x = text.CursorX();
  const std::uint8_t y = text.CursorY();
  game.WellWindow();
  text.SetCurAttr(0x0E);
  text.SetCursorPos(static_cast<std::uint8_t>(2 * cell + 1), static_cast<std::uint8_t>(row));
  m.Toolkit().writer.WriteStr("\xDB\xDB");
  text.SetCursorPos(x, y);
  text.SetCurAttr(attr);
}

class GameFixture : public ::testing::Test {
 protected:
  explicit GameFixture(platform::HeadlessBackend::Options options = {}) : m(options) {}

  // The windows and the timer as the title screen leaves them, and a new
  // game at `level`, answered in the level prompt.
  void StartGame(std::uint8_t level = 0) {
    m.Toolkit().windows.InitWindows();
    screen::Timer& timer = m.Screen().timer;
    timer.StartTimerChannel(0);
    timer.SetTimerFrequency(0, 1000.0);
    const std::int64_t now = m.backend.NowMs();
    m.backend.Char(now + 10, static_cast<std::uint8_t>('0' + level));
    m.backend.Char(now + 20, keys::kEnter);
    game.StartGame();
    start_ms = m.backend.NowMs();
  }

  // Every draw of the random generator gives `kind` (0..6) for the kept
  // fourth draw of a next-piece choice; other draws give 0.
  void ForceKinds(std::vector<std::uint16_t> kinds) {
    m.machine.Random().SetDrawSource(
        [kinds, n = std::size_t{0}](std::uint16_t) mutable { return kinds[n++ % kinds.size()]; });
  }

  void Lock(int row, int cell) { LockBlock(m, row, cell); }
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
    ASSERT_EQ(game.TryPlace(slot), Placement::Placed);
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
