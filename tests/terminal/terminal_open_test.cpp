#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

// Without a controlling terminal there is nothing to play on: the program
// says so and ends, instead of drawing into a pipe.
TEST(TerminalOpen, WithoutAControllingTerminalItSaysSo) {
  int status = 0;
  const std::string said = testing::RunProgram(
      {"setsid", "-w", "sh", "-c", std::string(KAMREL_TERMINAL_DRIVER) + " show x 2>&1"}, &status);
  EXPECT_EQ(said.rfind("kamrel: kein Terminal", 0), 0u) << said;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace kamrel::platform
