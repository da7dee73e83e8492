// What every backend does with the signals that end the process: a crash
// is cleaned up after in the handler itself, before the signal takes its
// course, and an end asked for by a signal finishes by that signal, so
// that whoever sent it can tell.
#pragma once

#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/temporary_files.h"

namespace kamrel::platform {

// Takes SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGQUIT (the last
// unless the process was started with it ignored). At a crash it puts back
// what the backend names (the terminal, say), deletes the run's temporary
// files and removes its scratch directory, with async-signal-safe calls
// only, and then hands the signal on to the handler it found. SIGXFSZ it
// ignores, so that a file size limit fails the write rather than ending
// the run. One instance at a time.
class CrashGuard {
 public:
  // Called first at a crash; async-signal-safe itself.
  using Restore = void (*)(void* context);

  CrashGuard() = default;
  ~CrashGuard() { Uninstall(); }
  CrashGuard(const CrashGuard&) = delete;
  CrashGuard& operator=(const CrashGuard&) = delete;

  bool Install(Restore restore, void* context, std::string& error);
  void Uninstall();

  void SetTemporaryFiles(const TemporaryFiles* files) { temporaries_.store(files); }
  // A directory that goes with the run: a crash removes it with all it
  // holds. Empty for none.
  void SetScratchDirectory(const std::string& path);

 private:
  struct PreviousAction {
    int Signal;
    struct sigaction Action;
  };

  static void Crash(int signal, siginfo_t* info, void* context);
  void HandOn(int signal) const;

  Restore restore_ = nullptr;
  void* context_ = nullptr;
  std::atomic<const TemporaryFiles*> temporaries_{nullptr};
  std::string scratch_;
  std::atomic<const char*> scratch_path_{nullptr};
  std::vector<PreviousAction> previous_;
  static constexpr std::size_t kAlternateStackBytes = 64 * 1024;
  // Never cleared: its pages are taken from the system only when used.
  std::unique_ptr<char[]> alternate_stack_;
  bool installed_ = false;
};

// Ends the process by `signal` with its default action, as if the program
// had not caught it.
[[noreturn]] void EndBySignal(int signal);

}  // namespace kamrel::platform
