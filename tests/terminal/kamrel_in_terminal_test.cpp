#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/missing_part.h"
#include "tests/tmux/pane_capture.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

// The game itself, started in tmux from a plain shell that notes the
// terminal settings before and after and the exit code.
class KamrelInTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
    tmux_ = std::make_unique<TmuxSession>(
        80, 25,
        "exec sh -c 'cd " + dir_.File("") + " && stty -g > before; TERM=xterm-256color " +
            KAMREL_GAME_BINARY + "; echo $? > code; stty -g > after; sleep 60'");
  }

  // The screen columns (1-based) of the pieces' blocks in the well's upper
  // rows: full blocks in another colour than the well's stripes.
  std::vector<int> PieceColumns() const {
    const auto cells = testing::ParseCapture(tmux_->Capture(true));
    const std::string stripe = cells[0][20].Fg;  // the well's first cell, empty at the start
    std::vector<int> cols;
    for (int row = 0; row < 8; ++row) {
      for (int col = 20; col < 60; ++col) {
        const testing::Shown& cell = cells[row][col];
        if (cell.Glyph == "\xE2\x96\x88" && cell.Fg != stripe) cols.push_back(col + 1);
      }
    }
    std::sort(cols.begin(), cols.end());
    return cols;
  }
  void ExpectTerminalGivenBack(const std::string& exit_code) {
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir_.File("after")).empty(); }))
        << tmux_->Capture();
    EXPECT_EQ(ReadFile(dir_.File("code")), exit_code + "\n");
    EXPECT_EQ(ReadFile(dir_.File("after")), ReadFile(dir_.File("before")));
    EXPECT_EQ(tmux_->Format("#{alternate_on} #{cursor_flag}"), "0 1");
  }

  ScratchDirectory dir_;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(KamrelInTerminalTest, AGameAnswersBothHandsAndEndsWithEscAndNo) {
  ASSERT_TRUE(tmux_->WaitFor("Weiter mit Tastendruck.")) << tmux_->Capture();
  tmux_->SendKeys({"Space"});  // leaves the title
  ASSERT_TRUE(tmux_->WaitFor("Ihre Spielstärke [0..9]:")) << tmux_->Capture();
  EXPECT_TRUE(tmux_->Shows("P U N K T E"));
  EXPECT_TRUE(tmux_->Shows("K A M R E L"));
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Spielstärke ["); }));
  const std::vector<int> before = PieceColumns();
  ASSERT_FALSE(before.empty()) << tmux_->Capture();
  tmux_->SendKeys({"w", "p"});
  // The left piece goes left and the right one right: their outermost blocks move apart.
  ASSERT_TRUE(WaitUntil([&] {
    const std::vector<int> after = PieceColumns();
    return !after.empty() && after.front() == before.front() - 2 &&
           after.back() == before.back() + 2;
  })) << tmux_->Capture();
  tmux_->SendKeys({"Escape"});
  // The end sound and the tune take some 7 s, longer on a busy machine, and
  // a key meanwhile is lost; a key after them brings the Top Twenty.
  ASSERT_TRUE(WaitUntil(
      [&] {
        // (a key straight after the Esc would make it an Alt key)
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (tmux_->Shows("SORVIK Top Twenty")) return true;
        tmux_->SendKeys({"x"});
        return false;
      },
      std::chrono::seconds(40)))
      << tmux_->Capture();
  tmux_->SendKeys({"x"});
  ASSERT_TRUE(tmux_->WaitFor("Noch ein Spiel (j/n) ?", std::chrono::seconds(20)))
      << tmux_->Capture();
  tmux_->SendKeys({"n"});
  ExpectTerminalGivenBack("0");
}

// How often the game's own thread has gone to sleep so far.
long GameSleeps(const TmuxSession& tmux) {
  // The pane runs a shell; the game is its child.
  const std::string shell = tmux.Format("#{pane_pid}");
  std::istringstream children(ReadFile("/proc/" + shell + "/task/" + shell + "/children"));
  std::string game;
  children >> game;
  std::istringstream status(ReadFile("/proc/" + game + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// Paused with F10, with nothing to animate, the game sleeps until a key
// comes; the key ends the pause.
TEST_F(KamrelInTerminalTest, APausedGameSleepsUntilAKey) {
  ASSERT_TRUE(tmux_->WaitFor("Weiter mit Tastendruck.")) << tmux_->Capture();
  tmux_->SendKeys({"Space"});  // leaves the title
  ASSERT_TRUE(tmux_->WaitFor("Ihre Spielstärke [0..9]:")) << tmux_->Capture();
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Spielstärke ["); }));
  tmux_->SendKeys({"F10"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<int> paused = PieceColumns();
  const long before = GameSleeps(*tmux_);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const long after = GameSleeps(*tmux_);
  ASSERT_GE(before, 0);
  // Ticking on, it would wake about 16 times in those two seconds.
  EXPECT_LE(after - before, 2);
  EXPECT_EQ(PieceColumns(), paused);
  tmux_->SendKeys({"w"});
  EXPECT_TRUE(WaitUntil([&] { return PieceColumns() != paused; })) << tmux_->Capture();
}

TEST_F(KamrelInTerminalTest, CtrlCDuringPlayLeavesTheAbortMessageReadable) {
  ASSERT_TRUE(tmux_->WaitFor("Weiter mit Tastendruck.")) << tmux_->Capture();
  tmux_->SendKeys({"Space"});  // leaves the title
  ASSERT_TRUE(tmux_->WaitFor("Ihre Spielstärke [0..9]:")) << tmux_->Capture();
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Spielstärke ["); }));
  tmux_->SendKeys({"C-c"});
  ExpectTerminalGivenBack("255");
  EXPECT_TRUE(tmux_->Shows("program Kamrel aborted")) << tmux_->Capture();
}

}  // namespace
}  // namespace kamrel::platform
