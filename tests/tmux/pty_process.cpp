/*
 * Runs a child on a pseudo-terminal whose master side stays with the parent. A constructor opens
 * the terminal, then forks; if opening fails, pid_ stays -1 and no child exists. What the child
 * writes gathers in output_ only while ReadUntil or Wait is reading. Once Wait has reaped the
 * child, status_ holds the result and the pid is not used for signals again.
 */
#include "tests/tmux/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace kamrel::platform::testing {

bool PtyProcess::OpenTerminal(int cols, int rows, std::string& slave) {
  // O_CLOEXEC keeps the master out of a program started by execve; O_NOCTTY keeps it from becoming
  // our own controlling terminal.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
  char name[64];
  if (ptsname_r(master_, name, sizeof(name)) != 0) return false;
  slave = name;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  // Set before the fork, so the child finds the right size at its first query.
  ioctl(master_, TIOCSWINSZ, &size);
  return true;
}

void PtyProcess::Spawn(const std::string& slave, const std::function<void()>& become) {
  // Taken before fork, so times measured from it include the start of the process.
  start_ = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ != 0) return;
  // As from a terminal emulator: no signal ignored or blocked, whatever
  // the test runner was started with.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  // Ignored signals and the signal mask survive execve, hence the reset. The calls for SIGKILL and
  // SIGSTOP fail, which does no harm.
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Must come before open: only a session leader without a controlling terminal gets one by
  // opening it.
  setsid();
  const int fd = open(slave.c_str(), O_RDWR);  // the session's controlling terminal
  if (fd < 0) _exit(127);
  dup2(fd, STDIN_FILENO);
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  if (fd > STDERR_FILENO) close(fd);
  become();
  // Reached when execve fails. _exit skips the exit handlers and stdio buffers copied from the
  // parent.
  _exit(127);
}

PtyProcess::PtyProcess(const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment, int cols, int rows) {
  std::string slave;
  if (!OpenTerminal(cols, rows, slave)) return;
  // Everything the child needs is made before fork: after it, only calls
  // that are safe in a copy of a threaded process.
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  for (const std::string& entry : environment) {
    // The '=' belongs to the key, so "TERM=" replaces TERM but leaves TERMINFO alone.
    const std::string key = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(key); });
    env.push_back(entry);
  }
  std::vector<char*> envp, args;
  // These pointers lead into the strings of env, which must not change from here on.
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = argv;
  for (std::string& arg : arguments) args.push_back(arg.data());
  args.push_back(nullptr);
  // execve searches no PATH, so argv[0] has to be a path.
  Spawn(slave, [&] { execve(args[0], args.data(), envp.data()); });
}

PtyProcess::PtyProcess(const std::function<int()>& program, int cols, int rows) {
  std::string slave;
  if (OpenTerminal(cols, rows, slave)) Spawn(slave, [&] { _exit(program()); });
}

PtyProcess::~PtyProcess() {
  // With status_ set the child is already reaped, and its pid may belong to another process.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyProcess::ReadAvailable(int timeout_ms) {
  pollfd in = {master_, POLLIN, 0};
  if (poll(&in, 1, timeout_ms) <= 0 || !(in.revents & POLLIN)) return;
  char buffer[65536];
  const ssize_t n = read(master_, buffer, sizeof(buffer));
  if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
}

bool PtyProcess::ReadUntil(const std::function<bool(const std::string&)>& done,
                           std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Asked before the clock, so output read earlier can satisfy it even with a timeout of zero.
  while (!done(output_)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    ReadAvailable(10);
  }
  return true;
}

std::optional<int> PtyProcess::Wait(std::chrono::milliseconds timeout, bool read) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!status_ && pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    if (std::chrono::steady_clock::now() >= end) break;
    // Reading meanwhile keeps the child from blocking on a full terminal buffer and so never
    // ending.
    if (read) {
      ReadAvailable(10);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (status_ && read) {
    // The terminal may still hold the child's last output; read until a pass adds nothing.
    while (true) {
      const std::size_t before = output_.size();
      ReadAvailable(0);
      if (output_.size() == before) break;
    }
  }
  return status_;
}

void PtyProcess::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    // A write may take only part of the bytes; the loop sends the rest and gives up on an error.
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyProcess::Resize(int cols, int rows) const {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the foreground
}

void PtyProcess::Signal(int signal) const {
  // The check on pid_ matters: kill with -1 would signal every process we may reach.
  if (pid_ > 0 && !status_) kill(pid_, signal);
}

std::uint32_t PtyProcess::LocalModes() const {
  termios modes{};
  tcgetattr(master_, &modes);
  return modes.c_lflag;
}

}  // namespace kamrel::platform::testing
