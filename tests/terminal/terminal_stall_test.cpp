#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>

#include <string>
#include <thread>

#include "tests/tmux/pty_process.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::PtyProcess;
using testing::ReadFile;
using testing::ScratchDirectory;

constexpr std::string_view kFrameEnd = "\x1b[?2026l";

struct StallCase {
  const char* Name;
  int Signal;
  bool EndsBySignal;  // else by exit code 255, as Ctrl-Break ends it
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.Name; }

class StalledTerminalTest : public ::testing::TestWithParam<StallCase> {};

// A terminal that stops reading (a frozen emulator, a stalled link) while
// the program has frames to write: a signal still ends it, through the
// exit procedures, with the terminal's settings given back.
TEST_P(StalledTerminalTest, ASignalWinsOverAWriteTheTerminalDoesNotTake) {
  const StallCase& c = GetParam();
  const ScratchDirectory dir;
  PtyProcess program({KAMREL_TERMINAL_DRIVER, "wait", dir.File("mark"), "noise1"},
                     {"TERM=xterm-256color", "COLORTERM=truecolor"});
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil(
      [](const std::string& out) { return out.find(kFrameEnd) != std::string::npos; }));
  // From here nobody reads. Each new size repaints a page of noise, tens
  // of kilobytes, until the terminal holds no more.
  for (int i = 0; i < 40; ++i) {
    program.Resize(80 + i % 2, 25 + i % 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  program.Signal(c.Signal);
  const auto status = program.Wait(std::chrono::seconds(20), /*read=*/false);
  ASSERT_TRUE(status) << "still running after " << c.Name;
  if (c.EndsBySignal) {
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.Signal) << *status;
  } else {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 255) << *status;
  }
  EXPECT_EQ(ReadFile(dir.File("mark")), "exit\n");
  EXPECT_EQ(program.LocalModes() & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledTerminalTest,
                         ::testing::Values(StallCase{"Sigterm", SIGTERM, true},
                                           StallCase{"Sighup", SIGHUP, true},
                                           StallCase{"Sigint", SIGINT, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace kamrel::platform
