/*
 * Drives tmux through its command line: each TmuxSession method builds an argument list, and Tmux
 * adds the session's own socket and passes it to RunProgram, which collects stdout. The
 * constructor starts the server and the destructor kills it. No object keeps a copy of the screen,
 * so Shows captures the pane afresh and the waits poll. The other helpers play through the game,
 * look up error texts and manage files for a test.
 */
#include "tests/tmux/tmux_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/cp437.h"

extern char** environ;

namespace kamrel::platform::testing {

std::string RunProgram(const std::vector<std::string>& argv, int* status) {
  // Not a pipe: the tmux server that a command starts keeps its stdout open.
  const int out = memfd_create("stdout", MFD_CLOEXEC);
  if (out < 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate loses the close-on-exec flag that `out` itself has, so the child gets the file
  // as stdout only.
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = -1;
  std::string text;
  if (failed == 0) {
    waitpid(pid, &wstatus, 0);
    // The child shares our file offset, which its writes have left at the end; without the rewind
    // nothing would be read.
    lseek(out, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out, buffer, sizeof(buffer))) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out);
  if (status != nullptr) *status = failed == 0 ? wstatus : -1;
  return text;
}

std::string RunShell(const std::string& command, int* exit_code) {
  int status = 0;
  const std::string out = RunProgram({"sh", "-c", command + " 2>&1"}, &status);
  // A program that could not be started gives -1 as well, since that status does not count as a
  // normal exit.
  if (exit_code != nullptr) *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool TmuxSession::Available() {
  int status = 0;
  RunProgram({"tmux", "-V"}, &status);
  return status == 0;
}

TmuxSession::TmuxSession(int cols, int rows, const std::string& command) {
  static std::atomic<int> counter{0};
  // Process id and counter keep servers apart, between test processes and within one: ids run
  // "...-0", "...-1".
  socket_ = "kamrel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // The tmux client wants to know some terminal, even when it never attaches.
  if (std::getenv("TERM") == nullptr) setenv("TERM", "xterm-256color", 1);
  // One tmux call, its commands split by ";". The options come before new-session because they
  // must hold when the pane is made: a command that ends at once still leaves its screen.
  Tmux({"start-server",
        ";",
        "set",
        "-g",
        "remain-on-exit",
        "on",
        ";",
        "set",
        "-g",
        "history-limit",
        "0",
        ";",
        "new-session",
        "-d",
        "-s",
        "k",
        "-x",
        std::to_string(cols),
        "-y",
        std::to_string(rows),
        command});
}

TmuxSession::~TmuxSession() { Tmux({"kill-server"}); }

std::string TmuxSession::Tmux(std::vector<std::string> args) const {
  // An empty configuration file keeps the user's own tmux settings out of the tests.
  args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
  return RunProgram(args);
}

std::string TmuxSession::Capture(bool escapes) const {
  // -N keeps trailing spaces, so that a row can be compared up to its last cell.
  std::vector<std::string> args = {"capture-pane", "-p", "-N", "-t", "k"};
  if (escapes) args.push_back("-e");
  return Tmux(args);
}

std::string TmuxSession::Format(std::string_view format) const {
  std::string out = Tmux({"display-message", "-p", "-t", "k", std::string(format)});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void TmuxSession::SendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys", "-t", "k"};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

void TmuxSession::SendLiteral(std::string_view text) const {
  // -l sends the text as it stands; without it tmux would take a word such as "Enter" for the key.
  Tmux({"send-keys", "-t", "k", "-l", std::string(text)});
}

void TmuxSession::Type(std::string_view text, std::chrono::milliseconds gap) const {
  // Goes byte by byte, so the text should be ASCII: an "ä" would be split over two calls.
  for (const char c : text) {
    SendLiteral(std::string_view(&c, 1));
    std::this_thread::sleep_for(gap);
  }
}

void TmuxSession::Resize(int cols, int rows) const {
  Tmux({"resize-window", "-t", "k", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

bool TmuxSession::Shows(std::string_view text) const {
  return Capture().find(text) != std::string::npos;
}

bool TmuxSession::WaitFor(std::string_view text, std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return Shows(text); }, timeout);
}

bool PlayToTheQuestion(const TmuxSession& pane, std::string_view refused) {
  // At most 60 rounds with half a second of sleep each, so the pauses alone can take 30 seconds.
  for (int i = 0; i < 60 && !pane.Shows("Noch ein Spiel"); ++i) {
    if (pane.Shows("Ihre Spielstärke")) {
      pane.SendKeys({"Enter"});
      // Esc may only follow when the prompt has gone, or the prompt itself would receive it.
      WaitUntil([&] { return !pane.Shows("Ihre Spielstärke"); });
      pane.SendKeys({"Escape"});
    } else if (refused.empty() || !pane.Shows(refused)) {
      pane.SendKeys({"x"});
    } else {
      pane.SendKeys({"n"});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return pane.Shows("Noch ein Spiel");
}

std::string ErrorText(const std::string& file, int code) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    // The file is read as binary, so the '\r' of a DOS line end is still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (found) {
      std::string text;
      for (char c : line.substr(line.find_first_not_of(' '))) {
        AppendUtf8(text, kCp437ToUnicode[static_cast<std::uint8_t>(c)]);
      }
      return text;
    }
    // True for just one line: the text is taken from the line right after the one that starts with
    // the number.
    found = !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::strtol(line.c_str(), nullptr, 10) == code;
  }
  return "";
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so `done` runs at least once and once more after the last sleep.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ScratchDirectory::ScratchDirectory() : path_("/tmp/kamrel-terminal-XXXXXX") {
  // mkdtemp replaces the X's inside path_ itself. After a failure "/tmp" serves instead, and the
  // destructor must then leave it alone.
  if (mkdtemp(path_.data()) == nullptr) path_ = "/tmp";
}

ScratchDirectory::~ScratchDirectory() {
  if (path_ == "/tmp") return;
  // A program still ending may write into it meanwhile: try again, never throw.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code error;
    // The error_code form reports failure without throwing; 50 tries 20 ms apart give about a
    // second.
    std::filesystem::remove_all(path_, error);
    if (!error) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kamrel::platform::testing
