/*
 * Starts a game on the fixture's machine, reads the page back from its video memory and compares
 * the result with the game's own state.
 */
#include "game/partner/page_reading.h"

#include <gtest/gtest.h>

#include "tests/game/game_fixture.h"

namespace kamrel::game::partner {
namespace {

PageView Read(const platform::Platform& machine) {
  return ReadPage({machine.VideoMemory(), machine.VideoBytes()}, machine.ScreenCols(),
                  machine.ScreenRows());
}

class PageReadingTest : public GameFixture {};

TEST_F(PageReadingTest, AGameJustBegunShowsItsTwoPiecesAndItsCounters) {
  StartGame(3);
  const PageView view = Read(m.machine);
  ASSERT_TRUE(view.InPlay);
  EXPECT_TRUE(view.Colour);
  EXPECT_EQ(view.Level, 3);
  EXPECT_EQ(view.Total, 2);
  EXPECT_EQ(view.RowsRemoved, 0);
  // Nothing has landed yet, so the two falling pieces must account for every block read.
  Board both;
  for (const PieceSlot& slot : game.State.Slots)
    partner::Put(both, {slot.Shape, slot.Col, slot.Row});
  EXPECT_EQ(view.Blocks, both);
}

}  // namespace
}  // namespace kamrel::game::partner
