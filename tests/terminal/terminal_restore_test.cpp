#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

// How the driver is ended: keys typed, or a signal sent from outside.
struct WayOut {
  const char* Name;
  const char* Keys;  // tmux key names, or "" for the signal
  int Signal;
  bool ExitProcedures;  // the normal exit path ran
  const char* Message;  // printed on the normal screen afterwards, or ""
  // As the shell tells it: the exit code, or 128 + the signal; "" for a
  // crash, which the sanitizers may turn into an exit code of their own.
  const char* Status;
};

void PrintTo(const WayOut& way, std::ostream* os) { *os << way.Name; }

class TerminalRestoreTest : public ::testing::TestWithParam<WayOut> {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  }
  std::string File(const char* name) const { return dir_.File(name); }

  ScratchDirectory dir_;
};

// Whatever the way out: the terminal settings are what they were, the
// cursor is visible, the main screen is back and no mouse report is on.
TEST_P(TerminalRestoreTest, TerminalIsGivenBackAsItWas) {
  const WayOut& way = GetParam();
  // A plain sh: an interactive shell would restore the settings itself
  // after a crash and hide our own restoring.
  TmuxSession tmux(80, 25,
                   "sh -c 'stty -g > " + File("before") + "; TERM=xterm-256color " +
                       KAMREL_TERMINAL_DRIVER + " wait " + File("mark") + "; echo $? > " +
                       File("code") + "; stty -g > " + File("after") + "; sleep 60'");
  ASSERT_TRUE(tmux.WaitFor("Warte auf Tasten"));
  ASSERT_EQ(tmux.Format("#{alternate_on} #{mouse_any_flag}"), "1 1");
  if (way.Signal != 0) {
    const int pid = std::stoi(ReadFile(File("mark.pid")));
    kill(pid, way.Signal);
  } else {
    tmux.SendKeys({way.Keys});
  }
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(File("after")).empty(); })) << tmux.Capture();
  EXPECT_EQ(ReadFile(File("after")), ReadFile(File("before")));
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{wrap_flag}"),
            "0 1 0 1");
  EXPECT_EQ(ReadFile(File("mark")) == "exit\n", way.ExitProcedures);
  if (*way.Status != 0) {
    EXPECT_EQ(ReadFile(File("code")), std::string(way.Status) + "\n");
  } else {
    EXPECT_NE(ReadFile(File("code")), "0\n");
  }
  if (*way.Message != 0) {
    EXPECT_NE(tmux.Capture().find(way.Message), std::string::npos) << tmux.Capture();
  }
}

INSTANTIATE_TEST_SUITE_P(
    WaysOut, TerminalRestoreTest,
    ::testing::Values(WayOut{"NormalEnd", "q", 0, true, "", "0"},
                      WayOut{"Abort", "a", 0, true, "Programm abgebrochen", "255"},
                      WayOut{"CtrlC", "C-c", 0, true, "Programm abgebrochen", "255"},
                      WayOut{"Sigint", "", SIGINT, true, "Programm abgebrochen", "255"},
                      WayOut{"Sigterm", "", SIGTERM, true, "", "143"},
                      WayOut{"Sighup", "", SIGHUP, true, "", "129"},
                      WayOut{"Sigquit", "", SIGQUIT, false, "", "131"},
                      WayOut{"SegmentationFault", "s", 0, false, "", ""},
                      WayOut{"AbortCall", "b", 0, false, "", ""},
                      WayOut{"FloatingPointSignal", "f", 0, false, "", ""},
                      WayOut{"BusErrorSignal", "", SIGBUS, false, "", ""}),
    [](const auto& info) { return std::string(info.param.Name); });

// Ctrl-Z gives the terminal back to the shell; fg takes it again and
// draws the page anew.
TEST(TerminalSuspendTest, CtrlZGivesTheTerminalBackAndFgRepaints) {
  if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  const ScratchDirectory dir;
  TmuxSession tmux(80, 25, "env -i PATH=/usr/bin:/bin PS1='$ ' bash --norc --noprofile -i");
  ASSERT_TRUE(tmux.WaitFor("$"));
  tmux.SendLiteral("stty -g > " + dir.File("before") + "; TERM=xterm-256color " +
                   KAMREL_TERMINAL_DRIVER + " wait " + dir.File("mark") + "; stty -g > " +
                   dir.File("after"));
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Warte auf Tasten"));

  tmux.SendKeys({"C-z"});
  ASSERT_TRUE(tmux.WaitFor("Stopped")) << tmux.Capture();
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}"), "0 1 0");

  tmux.SendLiteral("fg");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitFor("Warte auf Tasten")) << tmux.Capture();
  EXPECT_EQ(tmux.Format("#{alternate_on} #{mouse_any_flag}"), "1 1");
  tmux.SendKeys({"q"});
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir.File("after")).empty(); })) << tmux.Capture();
  EXPECT_EQ(ReadFile(dir.File("after")), ReadFile(dir.File("before")));
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "0 1");
}

}  // namespace
}  // namespace kamrel::platform
