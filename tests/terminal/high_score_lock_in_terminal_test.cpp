// The end of a run on the real terminal while another program holds
// KAMSCORE.LCK: Ctrl-C, SIGTERM and SIGHUP end a save that waits for the
// lock at once, and the save a hang-up makes gives up after a few seconds.
// Either way the table stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "game/game.h"
#include "platform/backends/terminal/terminal_main.h"
#include "tests/tmux/pty_process.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Ending {
  const char* name;
  bool saving;                                  // the run's own save waits, rather than a key
  int sent;                                     // sent from outside once it waits
  const char* typed;                            // typed once it waits
  int signal;                                   // the program ends by this signal, or
  int exit_code;                                // with this code
  std::chrono::milliseconds at_least, at_most;  // from the signal or key to the end
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

const std::string kTable(560, '\x07');

// The child's program: the modules of the game, a table with a new entry,
// and then the save or a key.
int RunChild(const std::string& dir, const Ending& way) {
  setenv("TERM", "xterm-256color", 1);
  ProcessContext process;
  process.WorkingDirectory = dir;
  TerminalOptions options;
  options.Audio = false;
  return RunInTerminal(
      std::move(process),
      [&](Platform& p) {
        screen::ScreenModule screen(p);
        toolkit::ToolkitModule toolkit(p, screen);
        game::Game game(p, screen, toolkit);
        toolkit.files.ReportMode = windows::kReportSilent;  // as the title has it
        toolkit.windows.InitWindows();
        toolkit.files.ReportMode = windows::kReportDialog;
        game.LoadHighScores();
        game.State.PlayerName = "Bernd";
        game.State.Score = 60000;
        game.InsertHighScore(0, 2);
        p.HangUpProc = [&] { game.SaveHighScoresSilently(); };
        toolkit.control.BreakOn();
        std::ofstream(dir + "/ready") << "ready";
        if (way.saving) {
          game.SaveHighScores();
        } else {
          p.ReadKey();
        }
      },
      options);
}

class HighScoreLockInTerminalTest : public ::testing::TestWithParam<Ending> {
 protected:
  testing::ScratchDirectory dir_;
};

TEST_P(HighScoreLockInTerminalTest, TheEndComesInTimeAndKeepsTheTable) {
  const Ending& way = GetParam();
  {
    std::ofstream table(dir_.File("KAMSCORE.DAT"), std::ios::binary);
    table << kTable;
  }
  // Another program, in the middle of its save.
  const int lock = ::open(dir_.File("KAMSCORE.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  testing::PtyProcess program([&] { return RunChild(dir_.Path(), way); });
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(program.ReadUntil([&](const std::string&) {
    return std::filesystem::exists(dir_.File("ready"));
  })) << "the program did not start";
  // Well inside the wait for the lock, or for the key.
  const auto ready = Clock::now();
  program.ReadUntil([&](const std::string&) { return Clock::now() - ready > 300ms; });
  ASSERT_FALSE(program.Wait(0ms)) << "the program ended before it was told";
  if (way.sent != 0) program.Signal(way.sent);
  if (*way.typed != 0) program.Write(way.typed);
  const auto told = Clock::now();
  const std::optional<int> status = program.Wait(30s);
  const auto took = Clock::now() - told;
  close(lock);
  ASSERT_TRUE(status) << "the program did not end";
  if (way.signal != 0) {
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), way.signal);
  } else {
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), way.exit_code);
  }
  EXPECT_GE(took, way.at_least);
  EXPECT_LE(took, way.at_most);
  std::ifstream in(dir_.File("KAMSCORE.DAT"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kTable);
}

constexpr std::chrono::milliseconds kBound{windows::CheckedFiles::kLockPatienceMs};
// In time: before the wait for the lock, begun 300 ms before the end was
// asked for, could have run out (with room for a busy machine).
constexpr std::chrono::milliseconds kInTime = kBound - 500ms;

INSTANTIATE_TEST_SUITE_P(
    Ways, HighScoreLockInTerminalTest,
    ::testing::Values(Ending{"CtrlCDuringTheSave", true, 0, "\x03", 0, 255, 0ms, kInTime},
                      Ending{"SigtermDuringTheSave", true, SIGTERM, "", SIGTERM, 0, 0ms, kInTime},
                      Ending{"SighupDuringTheSave", true, SIGHUP, "", SIGHUP, 0, 0ms, kInTime},
                      // The hang-up's own save waits the bound, then gives up.
                      Ending{"SigtermSavesAfterAWait", false, SIGTERM, "", SIGTERM, 0,
                             kBound - 100ms, kBound + 2500ms}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kamrel::platform
