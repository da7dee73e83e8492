// A run on the real terminal platform leaves none of its temporary files
// behind, however it ends: normally, by a signal from outside, or by a crash.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/backends/terminal/terminal_main.h"
#include "platform/machine/platform.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

struct WayOut {
  const char* name;
  int raised;         // raised by the program itself after making its files
  int sent;           // sent from outside while the program waits for a key
  const char* typed;  // typed while it waits
};

void PrintTo(const WayOut& way, std::ostream* os) { *os << way.name; }

class TemporaryFilesEndTest : public ::testing::TestWithParam<WayOut> {
 protected:
  std::size_t FilesLeft() const {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      n += entry.path().filename().string().rfind("KAM", 0) == 0 ? 1 : 0;
    }
    return n;
  }

  testing::ScratchDirectory scratch_;
  const std::filesystem::path dir_{scratch_.Path()};
};

// The child's program: two temporary files, then the way out.
[[noreturn]] void RunChild(const std::filesystem::path& dir, const WayOut& way) {
  setenv("TERM", "xterm-256color", 1);
  char name[] = "kamrel";
  char* argv[] = {name, nullptr};
  TerminalOptions options;
  options.Audio = false;
  const int code = RunInTerminal(
      1, argv,
      [&](Platform& p) {
        std::uint16_t handle = 0;
        std::string made;
        for (int i = 0; i < 2; ++i) p.Files().CreateUnique(dir.string(), 0, handle, made);
        std::ofstream(dir / "ready") << "ready";
        if (way.raised != 0) raise(way.raised);
        p.ReadKey();
      },
      options);
  _exit(code);
}

TEST_P(TemporaryFilesEndTest, NoTemporaryFileOutlivesTheRun) {
  const WayOut& way = GetParam();
  int master = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) RunChild(dir_, way);

  // Read what the program draws, so that it never blocks on a full terminal.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool told = false;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program did not end";
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 20) > 0) {
      char buffer[4096];
      [[maybe_unused]] const ssize_t n = read(master, buffer, sizeof buffer);
    }
    if (!told && std::filesystem::exists(dir_ / "ready") && way.raised == 0) {
      ASSERT_EQ(FilesLeft(), 2u);
      if (way.sent != 0) kill(pid, way.sent);
      if (*way.typed != 0) {
        [[maybe_unused]] const ssize_t n = write(master, way.typed, std::strlen(way.typed));
      }
      told = true;
    }
  }
  close(master);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "ready")) << "the program did not start";
  EXPECT_EQ(FilesLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TemporaryFilesEndTest,
    ::testing::Values(WayOut{"NormalEnd", 0, 0, "q"}, WayOut{"CtrlC", 0, 0, "\x03"},
                      WayOut{"Sigterm", 0, SIGTERM, ""}, WayOut{"Sighup", 0, SIGHUP, ""},
                      WayOut{"Sigquit", 0, SIGQUIT, ""},
                      WayOut{"SegmentationFault", SIGSEGV, 0, ""}, WayOut{"Abort", SIGABRT, 0, ""},
                      WayOut{"BusError", SIGBUS, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kamrel::platform
