// What a terminal user sends that is not a key: mouse reports and a large
// paste, fed to the real game in tmux.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/missing_part.h"
#include "tests/tmux/pane_capture.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

class GameInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
    // The sanitizer's quarantine of freed memory would hide what the game
    // itself keeps.
    tmux_ = std::make_unique<TmuxSession>(
        80, 25,
        "exec sh -c 'cd " + dir_.File("") +
            " && ASAN_OPTIONS=$ASAN_OPTIONS:quarantine_size_mb=4 TERM=xterm-256color " +
            KAMREL_GAME_BINARY + "; echo $? > code; sleep 60'");
    ASSERT_TRUE(tmux_->WaitFor("Weiter mit Tastendruck.")) << tmux_->Capture();
    tmux_->SendKeys({"Space"});  // leaves the title
    ASSERT_TRUE(tmux_->WaitFor("Ihre Spielstärke [0..9]:")) << tmux_->Capture();
  }

  // A left click as an xterm reports it (SGR form), 0-based cell.
  void Click(int col, int row) const {
    const std::string at = std::to_string(col + 1) + ";" + std::to_string(row + 1);
    tmux_->SendLiteral("\x1b[<0;" + at + "M");
    tmux_->SendLiteral("\x1b[<0;" + at + "m");
  }
  // The cell at a 0-based position as tmux shows it.
  testing::Shown CellAt(int col, int row) const {
    return testing::ParseCapture(tmux_->Capture(true))[row][col];
  }
  std::string ExitCode() const { return ReadFile(dir_.File("code")); }
  bool Ended() const { return !ExitCode().empty(); }
  // The game's resident size in kB (the pane runs a shell, the game is its child).
  long GameRssKb() const {
    const std::string shell = tmux_->Format("#{pane_pid}");
    std::istringstream children(ReadFile("/proc/" + shell + "/task/" + shell + "/children"));
    std::string game;
    children >> game;
    std::istringstream status(ReadFile("/proc/" + game + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }

  ScratchDirectory dir_;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(GameInputTest, TheProgramsPointerAppearsOnlyWithTheFirstMouseReport) {
  // The centre cell, where the pointer starts, shows as its neighbour does.
  const testing::Shown centre = CellAt(40, 12), beside = CellAt(41, 12);
  EXPECT_EQ(centre.Fg + centre.Bg, beside.Fg + beside.Bg) << tmux_->Capture(true);
  tmux_->SendLiteral("\x1b[<35;10;5M");  // a move to column 10, row 5
  EXPECT_TRUE(WaitUntil([&] {
    const testing::Shown moved = CellAt(9, 4), next = CellAt(10, 4);
    return moved.Fg + moved.Bg != next.Fg + next.Bg;
  })) << tmux_->Capture(true);
}

TEST_F(GameInputTest, AClickInTheWellDoesNotMisplaceTheClickOnNein) {
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Spielstärke ["); }));
  Click(30, 8);
  tmux_->SendKeys({"Escape"});
  // The end sound and the tune take a few seconds; a key then brings the
  // question. The keys come slower than the Esc timeout, so as not to make
  // Alt+X of it.
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        tmux_->SendKeys({"x"});
        return tmux_->Shows("Noch ein Spiel (j/n) ?");
      },
      std::chrono::seconds(30)))
      << tmux_->Capture();
  Click(48, 14);  // "Nein"
  ASSERT_TRUE(WaitUntil([&] { return Ended(); })) << tmux_->Capture();
  EXPECT_EQ(ExitCode(), "0\n");
}

TEST_F(GameInputTest, APasteOf100kBOfRandomBytesKeepsTheMemoryBoundedAndTheGameAnswering) {
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Spielstärke ["); }));
  // Ctrl-C and Ctrl-Z are the terminal's break and suspend, not data.
  std::mt19937 random(13);
  std::string bytes;
  while (bytes.size() < 100'000) {
    const char b = static_cast<char>(random() & 0xFF);
    if (b != '\x03' && b != '\x1A') bytes += b;
  }
  const std::string file = dir_.File("paste");
  std::ofstream(file, std::ios::binary) << bytes;
  const long before = GameRssKb();
  ASSERT_GT(before, 0);
  tmux_->Tmux({"load-buffer", "-b", "paste", file});
  tmux_->Tmux({"paste-buffer", "-r", "-d", "-b", "paste", "-t", "k"});
  long most = before;
  for (int i = 0; i < 50 && !Ended(); ++i) {
    most = std::max(most, GameRssKb());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(most - before, 16 * 1024) << "kB grown during the paste";
  // Whatever the paste did, Esc ends a game, the tune's wait, and answers no.
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (!Ended()) tmux_->SendKeys({"Escape"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Ended();
      },
      std::chrono::seconds(90)))
      << tmux_->Capture();
  EXPECT_EQ(ExitCode(), "0\n");
}

}  // namespace
}  // namespace kamrel::platform
