/*
 * Turns signals into bytes in a pipe, so that a handler does no more than one write and the real
 * work waits for ordinary code. Install claims the process-wide slot, opens the pipe, hands the
 * crash guard its callback and puts Note on the signals; TakePending later folds the bytes into
 * bits. Restoring the terminal also runs from the crash callback, so it uses a fixed buffer and
 * plain system calls.
 */
#include "platform/backends/terminal/terminal_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kamrel::platform {

namespace {

// A signal handler is given no context: this is how it finds the instance
// in charge. One of the program's two process-wide variables (the crash
// guard has the other), and it has to be.
std::atomic<TerminalSignals*> g_in_charge{nullptr};

constexpr int kNoted[] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH};
// Left ignored when the program was started with them ignored (nohup, say).
constexpr int kRespectIgnored[] = {SIGINT, SIGTERM, SIGHUP};

unsigned FlagOf(int signal) {
  switch (signal) {
    case SIGINT: return TerminalSignals::kInterrupt;
    case SIGTERM: return TerminalSignals::kTerminate;
    case SIGHUP: return TerminalSignals::kHangUp;
    case SIGTSTP: return TerminalSignals::kStop;
    case SIGCONT: return TerminalSignals::kContinue;
    case SIGWINCH: return TerminalSignals::kResize;
    default: return 0;
  }
}

}  // namespace

bool TerminalSignals::Install(int tty_fd, const termios& saved, std::string_view restore,
                              std::string& error) {
  // Tested before anything is claimed, so this return has nothing to undo.
  if (restore.size() > sizeof(restore_)) {
    error = "kamrel: Terminal-Rücksetzfolge zu lang";
    return false;
  }
  TerminalSignals* none = nullptr;
  // Succeeds only from null: a second Install, even on the same instance, fails here and leaves
  // the first one's state alone.
  if (!g_in_charge.compare_exchange_strong(none, this)) {
    error = "kamrel: das Terminal ist schon in Gebrauch";
    return false;
  }
  // Neither end may block: TakePending reads until the pipe is empty, and Note must not hang on a
  // full one.
  if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("kamrel: ") + std::strerror(errno);
    // installed_ is still false, so Uninstall would do nothing and the slot has to be given back
    // here.
    g_in_charge.store(nullptr);
    return false;
  }
  tty_fd_ = tty_fd;
  saved_ = saved;
  std::copy(restore.begin(), restore.end(), restore_);
  restore_length_ = restore.size();
  // Set before the crash guard is tried, because Uninstall returns at once without it.
  installed_ = true;
  if (!crash_.Install(&TerminalSignals::RestoreAtCrash, this, error)) {
    Uninstall();
    return false;
  }
  for (int signal : kNoted) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN &&
        std::find(std::begin(kRespectIgnored), std::end(kRespectIgnored), signal) !=
            std::end(kRespectIgnored)) {
      // Not entered in previous_ either, so Uninstall leaves the signal ignored.
      continue;
    }
    struct sigaction action {};
    action.sa_handler = &TerminalSignals::Note;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, &old) == 0) previous_.push_back({signal, old});
  }
  return true;
}

void TerminalSignals::Uninstall() {
  if (!installed_) return;
  // The handlers come off before the pipe closes; a late Note would otherwise write to a closed
  // descriptor.
  for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
    sigaction(it->Signal, &it->Action, nullptr);
  }
  previous_.clear();
  crash_.Uninstall();
  g_in_charge.store(nullptr);
  close(pipe_[0]);
  close(pipe_[1]);
  pipe_[0] = pipe_[1] = -1;
  installed_ = false;
}

// Repeats merge and order is lost: two SIGWINCH and a SIGINT give 32 | 1 = 33.
unsigned TerminalSignals::TakePending() {
  unsigned pending = 0;
  unsigned char signals[64];
  for (;;) {
    const ssize_t n = read(pipe_[0], signals, sizeof(signals));
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) pending |= FlagOf(signals[i]);
  }
  return pending;
}

void TerminalSignals::StopProcess() {
  struct sigaction standard {
  }, ours{};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  // With Note still in place, the raise below would only put a byte in the pipe.
  sigaction(SIGTSTP, &standard, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  // A blocked SIGTSTP would stay pending and raise would return without a stop.
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // the process stands here until continued
  sigaction(SIGTSTP, &ours, nullptr);
}

void TerminalSignals::RestoreTerminal() const {
  const char* p = restore_;
  std::size_t left = restore_length_;
  int patience_ms = 500;
  while (left > 0) {
    const ssize_t n = write(tty_fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && patience_ms > 0) {
      pollfd out = {tty_fd_, POLLOUT, 0};
      poll(&out, 1, 50);
      // Charged in full even if poll returns early, so ten waits at most for the whole string.
      patience_ms -= 50;
      continue;
    }
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  RestoreSettings();
}

void TerminalSignals::RestoreSettings() const {
  // Not TCSADRAIN: a terminal that stopped reading must not hang the end.
  tcsetattr(tty_fd_, TCSANOW, &saved_);
}

void TerminalSignals::Note(int signal) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved_errno = errno;
  if (TerminalSignals* self = g_in_charge.load()) {
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = write(self->pipe_[1], &byte, 1);
  }
  errno = saved_errno;
}

void TerminalSignals::RestoreAtCrash(void* self) {
  auto* signals = static_cast<TerminalSignals*>(self);
  // Clearing the flag in the same step keeps a second call from restoring again.
  if (signals->taken_.exchange(false)) signals->RestoreTerminal();
}

}  // namespace kamrel::platform
