// kamrel --data-home, as the desktop's menu starts it: the player's files
// in a directory of their own, made on the first start, and the current
// directory left alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::PlayToTheQuestion;
using testing::ReadFile;
using testing::RunShell;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

namespace fs = std::filesystem;

TEST(DataHome, TheHighScoresGoToTheHomesLocalShareAndTheCurrentDirectoryStaysEmpty) {
  if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  ScratchDirectory dir;
  fs::create_directories(dir.File("home"));
  fs::create_directories(dir.File("here"));
  TmuxSession pane(80, 25,
                   "sh -c 'cd " + dir.File("here") + " && unset XDG_DATA_HOME; HOME=" +
                       dir.File("home") + " TERM=xterm-256color " + KAMREL_GAME_BINARY +
                       " --data-home; echo $? > " + dir.File("code") + "; sleep 60'");
  ASSERT_TRUE(PlayToTheQuestion(pane)) << pane.Capture();
  pane.SendKeys({"n"});
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir.File("code")).empty(); })) << pane.Capture();
  EXPECT_EQ(ReadFile(dir.File("code")), "0\n");
  const std::string own = dir.File("home/.local/share/kamrel/");
  EXPECT_EQ(fs::file_size(own + "KAMSCORE.DAT"), 560u);
  EXPECT_TRUE(fs::exists(own + "KAMSCORE.TXT"));
  EXPECT_TRUE(fs::is_empty(dir.File("here")));
}

TEST(DataHome, WithoutAHomeTheProgramSaysSoAndEndsBeforeTheTerminal) {
  int code = -1;
  const std::string said =
      RunShell("env -u HOME -u XDG_DATA_HOME setsid -w " KAMREL_GAME_BINARY " --data-home", &code);
  EXPECT_EQ(
      said,
      "kamrel: kein Verzeichnis für die Dateien: weder XDG_DATA_HOME noch HOME nennt eines\n");
  EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace kamrel::platform
