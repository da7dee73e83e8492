// cmake --install into a temporary prefix: the program, its manual page
// and its data where the program looks for them, and the installed program
// at work from another directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::ErrorText;
using testing::PlayToTheQuestion;
using testing::ReadFile;
using testing::RunShell;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

namespace fs = std::filesystem;

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    int code = -1;
    const std::string out = RunShell(std::string(KAMREL_CMAKE) + " --install " + KAMREL_BUILD_DIR +
                                         " --prefix " + prefix_.File(""),
                                     &code);
    ASSERT_EQ(code, 0) << out;
  }
  std::string Installed(std::string_view path) const { return prefix_.File(path); }

  ScratchDirectory prefix_;
  ScratchDirectory elsewhere_;
};

TEST_F(Install, PutsTheProgramItsPageAndItsDataInPlace) {
  struct stat program {};
  ASSERT_EQ(stat(Installed("bin/kamrel").c_str(), &program), 0);
  EXPECT_TRUE(program.st_mode & S_IXUSR);
  EXPECT_EQ(RunShell("cd " + elsewhere_.File("") + " && " + Installed("bin/kamrel") + " --version"),
            "KAMREL 1.2\n");

  const std::string page = Installed("share/man/man6/kamrel.6");
  ASSERT_TRUE(fs::exists(page));
  // The page sets without a warning, and man finds it in the prefix.
  EXPECT_EQ(RunShell("groff -k -man -Tutf8 -ww -z " + page), "");
  const std::string shown = RunShell("LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man -M " +
                                     Installed("share/man") + " 6 kamrel");
  EXPECT_NE(shown.find("kamrel - zwei fallende Steine in einem Schacht, für beide Hände"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("--replay DATEI"), std::string::npos);

  EXPECT_EQ(ReadFile(Installed("share/kamrel/FILEIO.ERR")),
            ReadFile(std::string(KAMREL_SOURCE_DIR) + "/data/FILEIO.ERR"));

#ifdef KAMREL_DESKTOP_FILES
  // The menu entry starts the program installed here, in its window, in
  // the player's own directory; its icon and AppStream data lie beside it.
  const std::string entry = ReadFile(Installed("share/applications/kamrel.desktop"));
  const std::size_t exec = entry.find("\nExec=");
  ASSERT_NE(exec, std::string::npos) << entry;
  std::istringstream line(entry.substr(exec + 6, entry.find('\n', exec + 1) - exec - 6));
  std::string started, options;
  line >> started;
  std::getline(line, options);
  EXPECT_TRUE(fs::equivalent(started, Installed("bin/kamrel"))) << started;
  EXPECT_EQ(options, " --window --data-home");
  for (const char* size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
    EXPECT_TRUE(
        fs::exists(Installed("share/icons/hicolor/" + std::string(size) + "/apps/kamrel.png")))
        << size;
  }
  EXPECT_TRUE(fs::exists(Installed("share/metainfo/" KAMREL_APP_ID ".metainfo.xml")));
#endif
}

// Run from another directory, without MSGPATH, where KAMSCORE.DAT is a
// directory, the installed program shows the German text of the failed
// save (access denied, DOS code 5) in its retry dialog.
TEST_F(Install, TheInstalledProgramShowsAFailedSaveInGerman) {
  if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  fs::create_directory(elsewhere_.File("KAMSCORE.DAT"));
  const std::string denied = ErrorText(Installed("share/kamrel/FILEIO.ERR"), 5);
  ASSERT_FALSE(denied.empty());
  TmuxSession pane(80, 25,
                   "sh -c 'cd " + elsewhere_.File("") + " && unset MSGPATH; TERM=xterm-256color " +
                       Installed("bin/kamrel") + "; sleep 60'");
  // Past whatever the start shows (a title, a failed load) to a game, which
  // Esc ends at once; then the tune, the key after it, no further game.
  ASSERT_TRUE(PlayToTheQuestion(pane, denied)) << pane.Capture();
  pane.SendKeys({"n"});
  ASSERT_TRUE(WaitUntil([&] { return pane.Shows("KAMSCORE.DAT") && pane.Shows(denied); },
                        std::chrono::seconds(20)))
      << pane.Capture();
}

}  // namespace
}  // namespace kamrel::platform
