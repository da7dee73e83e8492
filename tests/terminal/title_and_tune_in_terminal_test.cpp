#include <gtest/gtest.h>

#include <memory>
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

// The whole way through the program in tmux, with SDL's dummy sound
// device, so that the notes of a tune take their time as on a machine
// with sound.
class TitleAndTuneInTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
    tmux_ = std::make_unique<TmuxSession>(80, 25,
                                          "sh -c 'cd " + dir_.File("") +
                                              " && stty -g > before; TERM=xterm-256color " +
                                              "SDL_AUDIODRIVER=dummy " + KAMREL_GAME_BINARY +
                                              "; echo $? > code; stty -g > after; sleep 60'");
  }

  // The colour of the logo's top line.
  std::string LogoColour() const { return testing::ParseCapture(tmux_->Capture(true))[2][3].Fg; }

  ScratchDirectory dir_;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(TitleAndTuneInTerminalTest, TitleGameHelpAndATuneCutShort) {
  ASSERT_TRUE(tmux_->WaitFor("Weiter mit Tastendruck.")) << tmux_->Capture();
  EXPECT_TRUE(tmux_->Shows("Spiel nach T. Halvorin und M. Tremanski"));
  EXPECT_TRUE(tmux_->Shows("Version 1.2"));
  const std::string first = LogoColour();
  EXPECT_TRUE(WaitUntil([&] { return LogoColour() != first; })) << "the logo changes colour";

  tmux_->SendKeys({"Space"});
  ASSERT_TRUE(tmux_->WaitFor("Ihre Spielstärke [0..9]:")) << tmux_->Capture();
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Spielstärke ["); })) << tmux_->Capture();

  tmux_->SendKeys({"F1"});
  ASSERT_TRUE(tmux_->WaitFor("F1: Online-Hilfe (dieser Text)")) << tmux_->Capture();
  tmux_->SendKeys({"x"});
  ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Online-Hilfe"); })) << tmux_->Capture();

  tmux_->SendKeys({"Escape"});
  // The end sound takes under a second; the funeral march then runs 6.4 s.
  // Enter in it stops it, and the game waits for the next key.
  std::this_thread::sleep_for(std::chrono::milliseconds(2'500));
  tmux_->SendKeys({"Enter"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(tmux_->Shows("Noch ein Spiel")) << "Enter fell after the tune instead of into it";
  // Lost if the tune still played.
  tmux_->SendKeys({"x"});
  ASSERT_TRUE(tmux_->WaitFor("SORVIK Top Twenty")) << tmux_->Capture();
  tmux_->SendKeys({"x"});
  ASSERT_TRUE(tmux_->WaitFor("Noch ein Spiel (j/n) ?")) << tmux_->Capture();
  tmux_->SendKeys({"n"});

  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir_.File("after")).empty(); })) << tmux_->Capture();
  EXPECT_EQ(ReadFile(dir_.File("code")), "0\n");
  EXPECT_EQ(ReadFile(dir_.File("after")), ReadFile(dir_.File("before")));
}

}  // namespace
}  // namespace kamrel::platform
