// The end of a run on the real terminal while another program holds
// KAMSCORE.LCK: Ctrl-C, SIGTERM and SIGHUP end a save that waits for the
// lock at once, and the save a hang-up makes gives up after a few seconds.
// Either way the table stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "game/game.h"
#include "platform/terminal/terminal_main.h"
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
[[noreturn]] void RunChild(const std::string& dir, const Ending& way) {
  setenv("TERM", "xterm-256color", 1);
  ProcessContext process;
  process.WorkingDirectory = dir;
  TerminalOptions options;
  options.Audio = false;
  const int code = RunInTerminal(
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
  _exit(code);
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

  int master = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) RunChild(dir_.Path(), way);

  const auto deadline = Clock::now() + 30s;
  std::optional<Clock::time_point> told;
  std::optional<Clock::time_point> ready;
  int status = 0;
  // Read what the program draws, so that it never blocks on a full terminal.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the program did not end";
    }
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 10) > 0) {
      char buffer[4096];
      [[maybe_unused]] const ssize_t n = read(master, buffer, sizeof buffer);
    }
    if (!ready && std::filesystem::exists(dir_.File("ready"))) ready = Clock::now();
    // Well inside the wait for the lock, or for the key.
    if (ready && !told && Clock::now() - *ready > 300ms) {
      if (way.sent != 0) kill(pid, way.sent);
      if (*way.typed != 0) {
        [[maybe_unused]] const ssize_t n = write(master, way.typed, std::strlen(way.typed));
      }
      told = Clock::now();
    }
  }
  const auto took = Clock::now() - told.value_or(Clock::now());
  close(master);
  close(lock);
  ASSERT_TRUE(told) << "the program ended before it waited";
  if (way.signal != 0) {
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), way.signal);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), way.exit_code);
  }
  EXPECT_GE(took, way.at_least);
  EXPECT_LE(took, way.at_most);
  std::ifstream in(dir_.File("KAMSCORE.DAT"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kTable);
}

constexpr std::chrono::milliseconds kBound{windows::CheckedFiles::kLockPatienceMs};

INSTANTIATE_TEST_SUITE_P(
    Ways, HighScoreLockInTerminalTest,
    ::testing::Values(Ending{"CtrlCDuringTheSave", true, 0, "\x03", 0, 255, 0ms, 1500ms},
                      Ending{"SigtermDuringTheSave", true, SIGTERM, "", SIGTERM, 0, 0ms, 1500ms},
                      Ending{"SighupDuringTheSave", true, SIGHUP, "", SIGHUP, 0, 0ms, 1500ms},
                      // The hang-up's own save waits the bound, then gives up.
                      Ending{"SigtermSavesAfterAWait", false, SIGTERM, "", SIGTERM, 0,
                             kBound - 100ms, kBound + 2500ms}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kamrel::platform
