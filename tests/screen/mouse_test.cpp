#include "screen/mouse.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::screen {
namespace {

struct MouseTest : ::testing::Test {
  explicit MouseTest(platform::HeadlessBackend::Options options = testing::WithMouse())
      : m(options) {
    screen.switches.MouseEnabled = 1;
  }

  // The terminal reports the pointer at a 0-based cell; the program sees it.
  void MoveTo(int col, int row) {
    m.backend.MouseMove(m.backend.NowMs() + 10, col, row);
    m.machine.Delay(20);
  }

  testing::TestMachine m;
  ScreenModule& screen = m.Screen();
  Mouse& mouse = screen.mouse;
};

TEST_F(MouseTest, AfterEveryDriverResetThePointerIsOnTheCellTheUserPointsAt) {
  const std::pair<int, int> cells[] = {{5, 5}, {70, 3}, {40, 20}, {0, 0}, {79, 24}, {41, 12}};
  for (const auto& [col, row] : cells) {
    mouse.InstallMouse();  // each dialog starts with a driver reset
    MoveTo(col, row);
    EXPECT_EQ(mouse.MouseX, col + 1) << col << "," << row;
    EXPECT_EQ(mouse.MouseY, row + 1) << col << "," << row;
    mouse.UninstallMouse();
    // Moved while no dialog listens; the next block write takes the motion.
    MoveTo(79 - col, 24 - row);
    mouse.BeginScreenUpdate();
    mouse.EndScreenUpdate();
  }
}

struct PointerCase {
  const char* name;
  bool own_pointer;  // the user has one, as in a terminal
  bool drawn_before_use;
};
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class PointerTest : public MouseTest, public ::testing::WithParamInterface<PointerCase> {
 public:
  PointerTest() : MouseTest(Options()) {}
  static platform::HeadlessBackend::Options Options() {
    platform::HeadlessBackend::Options options = testing::WithMouse();
    options.OwnPointer = GetParam().own_pointer;
    return options;
  }
};

TEST_P(PointerTest, WhereTheUserHasAPointerOursShowsOnlyOnceTheMouseIsUsed) {
  const std::uint8_t centre_attr = testing::AttributeAt(m.machine, 41, 13);
  mouse.InstallMouse();
  EXPECT_EQ(mouse.PointerDrawn, GetParam().drawn_before_use ? 1 : 0);
  EXPECT_EQ(testing::AttributeAt(m.machine, 41, 13) != centre_attr, GetParam().drawn_before_use);
  MoveTo(9, 4);
  EXPECT_EQ(mouse.PointerDrawn, 1);
  EXPECT_EQ(testing::AttributeAt(m.machine, 41, 13), centre_attr);
  EXPECT_NE(testing::AttributeAt(m.machine, 10, 5), centre_attr);
}

INSTANTIATE_TEST_SUITE_P(Backends, PointerTest,
                         ::testing::Values(PointerCase{"TheMachinesOwn", false, true},
                                           PointerCase{"ATerminals", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kamrel::screen
