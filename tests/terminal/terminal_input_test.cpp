#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

class TerminalInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
    log_ = dir_.File("log");
  }
  std::unique_ptr<TmuxSession> Start(const std::string& mode, const std::string& term) {
    auto tmux = std::make_unique<TmuxSession>(
        80, 25, "env TERM=" + term + " " + KAMREL_TERMINAL_DRIVER + " " + mode + " " + log_);
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(log_).empty() || mode == "keys"; }));
    EXPECT_TRUE(WaitUntil([&] { return tmux->Format("#{alternate_on}") == "1"; }));
    return tmux;
  }

  ScratchDirectory dir_;
  std::string log_;
};

// The keys as tmux sends them reach the program as the PC's BIOS words,
// with Ctrl in the shift state where the keyboard layer looks for it.
TEST_F(TerminalInputTest, KeysArriveAsBiosWords) {
  const auto tmux = Start("keys", "tmux-256color");
  const char* keys[] = {"a",    "F1",     "F10",     "Up",    "C-Up",   "C-Down", "M-s",
                        "M-m",  "Home",   "End",     "PPage", "NPage",  "IC",     "DC",
                        "BTab", "C-Left", "C-Right", "Enter", "BSpace", "Tab"};
  for (const char* key : keys) tmux->SendKeys({key});
  tmux->SendLiteral("äÖß");
  // Esc alone: nothing may follow within the timeout.
  tmux->SendKeys({"Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tmux->SendKeys({"q"});
  const std::string expected =
      "1E61 00\n3B00 00\n4400 00\n4800 00\n4800 04\n5000 04\n1F00 08\n3200 08\n4700 00\n"
      "4F00 00\n4900 00\n5100 00\n5200 00\n5300 00\n0F00 02\n7300 04\n7400 04\n1C0D 00\n"
      "0E08 00\n0F09 00\n0084 00\n0099 00\n00E1 00\n011B 00\n1071 00\n";
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(log_) == expected; })) << ReadFile(log_);
}

// SGR mouse reports drive the mouse driver: movement in cells becomes
// mickeys, buttons become events.
TEST_F(TerminalInputTest, MouseReportsDriveTheMouseDriver) {
  const auto tmux = Start("mouse", "xterm-256color");
  ASSERT_EQ(ReadFile(log_), "present 1\n");
  EXPECT_EQ(tmux->Format("#{mouse_sgr_flag} #{mouse_any_flag}"), "1 1");
  // Left press at column 10, row 5 (1-based) and its release; then the
  // right button at the same place.
  tmux->Tmux({"send-keys", "-t", "k", "-l", "\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<2;10;5M"});
  // The pointer starts in the middle (40, 12): 31 cells left, 8 rows up.
  EXPECT_TRUE(WaitUntil([&] {
    return ReadFile(log_) == "present 1\n01 -248 -128\n02 0 0\n04 0 0\n08 0 0\n";
  })) << ReadFile(log_);
  tmux->SendKeys({"q"});
}

}  // namespace
}  // namespace kamrel::platform
