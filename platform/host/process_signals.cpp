#include "platform/host/process_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kamrel::platform {

namespace {

// A signal handler is given no context: this is how it finds the guard.
// One of the program's two process-wide variables, and it has to be.
std::atomic<CrashGuard*> g_guard{nullptr};

constexpr int kCrashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
// Sent by hand rather than raised by a fault: left alone when ignored.
constexpr int kRespectIgnored = SIGQUIT;

// A scratch directory holds the carried files and what the run made; no
// deeper tree is the program's.
constexpr int kScratchDepth = 4;

// glibc takes any buffer for the kernel's records; the web's musl wants
// its own entry type, of the same layout.
ssize_t ReadEntries(int dir, void* buffer, std::size_t size) {
#ifdef __EMSCRIPTEN__
  return getdents(dir, static_cast<struct dirent*>(buffer), size);
#else
  return getdents64(dir, buffer, size);
#endif
}

bool IsDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Removes `name` in the directory `at`: a file, or a directory with all it
// holds, `depth` levels down at most. System calls only, for a handler.
void RemoveTree(int at, const char* name, int depth) {
  if (unlinkat(at, name, 0) == 0) return;
  if (errno != EISDIR && errno != EPERM) return;  // gone already, or not the run's to remove
  const int dir =
      depth > 0 ? openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (dir >= 0) {
    // Entries removed while the listing is read may hide others: read it
    // again until it holds nothing more.
    for (int pass = 0; pass < 8; ++pass) {
      alignas(8) char buffer[2048];
      bool removed = false;
      lseek(dir, 0, SEEK_SET);
      for (ssize_t n; (n = ReadEntries(dir, buffer, sizeof(buffer))) > 0;) {
        for (ssize_t offset = 0; offset < n;) {
          const auto* entry = reinterpret_cast<const dirent64*>(buffer + offset);
          offset += entry->d_reclen;
          if (IsDot(entry->d_name)) continue;
          RemoveTree(dir, entry->d_name, depth - 1);
          removed = true;
        }
      }
      if (!removed) break;
    }
    close(dir);
  }
  unlinkat(at, name, AT_REMOVEDIR);
}

}  // namespace

bool CrashGuard::Install(Restore restore, void* context, std::string& error) {
  CrashGuard* none = nullptr;
  if (!g_guard.compare_exchange_strong(none, this)) {
    error = "kamrel: die Absturzbehandlung ist schon eingerichtet";
    return false;
  }
  restore_ = restore;
  context_ = context;
  installed_ = true;

  // A crash by stack overflow needs a stack of its own to clean up from.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    alternate_stack_ = std::unique_ptr<char[]>(new char[kAlternateStackBytes]);
    stack_t stack{};
    stack.ss_sp = alternate_stack_.get();
    stack.ss_size = kAlternateStackBytes;
    if (sigaltstack(&stack, nullptr) != 0) alternate_stack_.reset();
  }

  for (const int signal : kCrashes) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (signal == kRespectIgnored && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_sigaction = &CrashGuard::Crash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, &old) == 0) previous_.push_back({signal, old});
  }
  // A write past the file size limit (ulimit -f) would end the run on the
  // spot, the terminal left raw; ignored, the write fails with EFBIG and
  // is told as a full disk.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old {};
  if (sigaction(SIGXFSZ, &ignore, &old) == 0) previous_.push_back({SIGXFSZ, old});
  return true;
}

void CrashGuard::Uninstall() {
  if (!installed_) return;
  for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
    sigaction(it->Signal, &it->Action, nullptr);
  }
  previous_.clear();
  if (alternate_stack_) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    alternate_stack_.reset();
  }
  scratch_path_.store(nullptr);
  g_guard.store(nullptr);
  installed_ = false;
}

void CrashGuard::SetScratchDirectory(const std::string& path) {
  // The handler reads the old text no more once the pointer is gone.
  scratch_path_.store(nullptr);
  scratch_ = path;
  if (!scratch_.empty()) scratch_path_.store(scratch_.c_str());
}

void CrashGuard::HandOn(int signal) const {
  for (const PreviousAction& saved : previous_) {
    if (saved.Signal == signal) {
      sigaction(signal, &saved.Action, nullptr);
      return;
    }
  }
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(signal, &standard, nullptr);
}

void CrashGuard::Crash(int signal, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (CrashGuard* self = g_guard.exchange(nullptr)) {
    if (self->restore_ != nullptr) self->restore_(self->context_);
    if (const TemporaryFiles* files = self->temporaries_.load()) files->DeleteAll();
    if (const char* scratch = self->scratch_path_.load())
      RemoveTree(AT_FDCWD, scratch, kScratchDepth);
    self->HandOn(signal);
  } else {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
  }
  // A signal that was sent goes out again; a fault recurs by itself on
  // return, now to the handler that was there before (or the default).
  if (info == nullptr || info->si_code <= 0) raise(signal);
  errno = saved_errno;
}

void EndBySignal(int signal) {
  std::fflush(nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the default action of these signals ends the process
}

}  // namespace kamrel::platform
