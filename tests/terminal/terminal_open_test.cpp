#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tests/tmux/pty_process.h"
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

// A terminal that says it cannot move the cursor gets one line of text
// and nothing else: no alternate screen, no colours, no mouse.
TEST(TerminalOpen, ADumbTerminalGetsOneLineAndNothingElse) {
  testing::PtyProcess program({KAMREL_TERMINAL_DRIVER, "show", "x"}, {"TERM=dumb"});
  ASSERT_TRUE(program.Started());
  const auto status = program.Wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
  EXPECT_EQ(program.Output(),
            "kamrel: Dieses Terminal (TERM=dumb) kann das Spiel nicht darstellen.\r\n");
}

}  // namespace
}  // namespace kamrel::platform
