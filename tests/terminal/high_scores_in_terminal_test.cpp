// The Top Twenty in a real terminal: a game good enough for the table, the
// name typed, the files it leaves, the table found again by the next run,
// and the names kept when the terminal hangs up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::RunProgram;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

class HighScoresInTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  }
  // A run of the game in the test's directory, its files no larger than
  // `limit` blocks when given; its exit code goes to `code`. (exec: the
  // pane's process is this shell, the game its child, whichever shell tmux
  // starts it with; dash would keep itself in between.)
  void Start(const std::string& limit = "unlimited") {
    std::remove(dir_.File("code").c_str());
    tmux_ = std::make_unique<TmuxSession>(80, 25,
                                          "exec sh -c 'cd " + dir_.File("") + " && (ulimit -f " +
                                              limit + "; TERM=xterm-256color exec " +
                                              KAMREL_GAME_BINARY + "); echo $? > code; sleep 60'");
  }
  // From the title through a game at level 9 with both pieces dropped again
  // and again, the tunes off, to the box with the points.
  void PlayForPoints() {
    ASSERT_TRUE(tmux_->WaitFor("Weiter mit Tastendruck.")) << tmux_->Capture();
    tmux_->SendKeys({"Space"});
    ASSERT_TRUE(tmux_->WaitFor("Ihre Spielstärke")) << tmux_->Capture();
    tmux_->SendKeys({"9", "Enter"});
    ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Ihre Spielstärke"); }));
    tmux_->SendKeys({"F7"});
    for (int i = 0; i < 80 && !tmux_->Shows("Sie haben"); ++i) {
      tmux_->SendKeys({"Space"});
      std::this_thread::sleep_for(150ms);
    }
    ASSERT_TRUE(tmux_->WaitFor("Punkte erreicht.")) << tmux_->Capture();
  }
  // Past the points and the first table to the name entry, where `name` is typed.
  void EnterName(const std::string& name) {
    tmux_->SendKeys({"x"});
    ASSERT_TRUE(tmux_->WaitFor("SORVIK Top Twenty")) << tmux_->Capture();
    tmux_->SendKeys({"x"});
    ASSERT_TRUE(tmux_->WaitFor("Ihr Name:")) << tmux_->Capture();
    tmux_->SendLiteral(name);
    tmux_->SendKeys({"Enter"});
  }

  ScratchDirectory dir_;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(HighScoresInTerminalTest, ANameEnteredIsStoredAndFoundByTheNextRun) {
  Start();
  PlayForPoints();
  EnterName("  anna ");
  ASSERT_TRUE(tmux_->WaitFor("1. Anna")) << tmux_->Capture();
  tmux_->SendKeys({"x"});
  ASSERT_TRUE(tmux_->WaitFor("Noch ein Spiel (j/n) ?")) << tmux_->Capture();
  tmux_->SendKeys({"n"});
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir_.File("code")).empty(); })) << tmux_->Capture();
  EXPECT_EQ(ReadFile(dir_.File("code")), "0\n");
  const std::string table = ReadFile(dir_.File("KAMSCORE.DAT"));
  ASSERT_EQ(table.size(), 560u);
  EXPECT_EQ(table.substr(0, 5),
            "\x04"
            "Anna");
  const std::string text = ReadFile(dir_.File("KAMSCORE.TXT"));
  EXPECT_NE(text.find("\r\n 1. Anna       9-9"), std::string::npos) << text;

  // The next run shows the entry in its table after a game ended at once.
  Start();
  ASSERT_TRUE(tmux_->WaitFor("Weiter mit Tastendruck.")) << tmux_->Capture();
  tmux_->SendKeys({"Space"});
  ASSERT_TRUE(tmux_->WaitFor("Ihre Spielstärke")) << tmux_->Capture();
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Ihre Spielstärke"); }));
  tmux_->SendKeys({"Escape"});
  std::this_thread::sleep_for(2s);
  tmux_->SendKeys({"Enter"});  // cuts the tune short
  ASSERT_TRUE(WaitUntil(
      [&] {
        if (!tmux_->Shows("SORVIK Top Twenty")) tmux_->SendKeys({"x"});
        return tmux_->Shows("SORVIK Top Twenty");
      },
      20s))
      << tmux_->Capture();
  EXPECT_TRUE(tmux_->WaitFor("1. Anna")) << tmux_->Capture();
  tmux_->SendKeys({"x"});
  ASSERT_TRUE(tmux_->WaitFor("Noch ein Spiel (j/n) ?")) << tmux_->Capture();
  tmux_->SendKeys({"n"});
  EXPECT_TRUE(WaitUntil([&] { return !ReadFile(dir_.File("code")).empty(); }));
}

// Under a limit of the file size (ulimit -f 0) the save's writes fail as on
// a full disk: the dialog says so for each file, "n" gives up, and the
// program ends as always, with the terminal given back and no new file left.
TEST_F(HighScoresInTerminalTest, AFileSizeLimitIsAFullDiskToTheSave) {
  Start("0");
  PlayForPoints();
  EnterName("anna");
  ASSERT_TRUE(tmux_->WaitFor("1. Anna")) << tmux_->Capture();
  tmux_->SendKeys({"x"});
  ASSERT_TRUE(tmux_->WaitFor("Noch ein Spiel (j/n) ?")) << tmux_->Capture();
  tmux_->SendKeys({"n"});
  for (const char* file : {"KAMSCORE.DAT", "KAMSCORE.TXT"}) {
    ASSERT_TRUE(tmux_->WaitFor(std::string("Fehler beim Schreiben auf \"") + file + "\""))
        << tmux_->Capture();
    EXPECT_TRUE(tmux_->Shows("Der Datenträger ist voll (39)")) << tmux_->Capture();
    tmux_->SendKeys({"n"});
  }
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir_.File("code")).empty(); })) << tmux_->Capture();
  EXPECT_EQ(ReadFile(dir_.File("code")), "0\n");
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"KAMSCORE.LCK", "code"}));
}

TEST_F(HighScoresInTerminalTest, AHangUpKeepsTheNamesEnteredSoFar) {
  Start();
  PlayForPoints();
  EnterName("bernd");
  ASSERT_TRUE(tmux_->WaitFor("1. Bernd")) << tmux_->Capture();
  const std::string shell = tmux_->Format("#{pane_pid}");
  RunProgram({"pkill", "-HUP", "-P", shell});
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir_.File("code")).empty(); })) << tmux_->Capture();
  const std::string table = ReadFile(dir_.File("KAMSCORE.DAT"));
  ASSERT_EQ(table.size(), 560u);
  EXPECT_EQ(table.substr(0, 6),
            "\x05"
            "Bernd");
  EXPECT_NE(ReadFile(dir_.File("KAMSCORE.TXT")).find("Bernd"), std::string::npos);
}

}  // namespace
}  // namespace kamrel::platform
