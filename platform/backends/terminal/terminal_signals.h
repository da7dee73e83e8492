// Signals while the program has the terminal. Most are only noted, through
// a pipe the backend waits on, and handled at its next wait; a crash puts
// the terminal back at once (see CrashGuard), with bytes prepared
// beforehand, and then lets the signal take its course.
#pragma once

#include <termios.h>

#include <atomic>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/process_signals.h"
#include "platform/host/temporary_files.h"

namespace kamrel::platform {

class TerminalSignals {
 public:
  // What arrived, as bits of TakePending().
  static constexpr unsigned kInterrupt = 1, kTerminate = 2, kHangUp = 4, kStop = 8, kContinue = 16,
                            kResize = 32;

  TerminalSignals() = default;
  ~TerminalSignals() { Uninstall(); }
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // Takes charge of the signals for the terminal `tty_fd`, whose settings
  // before the program were `saved`; `restore` are the bytes that undo the
  // program's screen modes. One instance at a time.
  bool Install(int tty_fd, const termios& saved, std::string_view restore, std::string& error);
  void Uninstall();

  const termios& Saved() const { return saved_; }
  // While false (the terminal is the shell's), a crash leaves it alone.
  void SetTerminalTaken(bool taken) { taken_.store(taken); }
  // What a crash deletes.
  void SetTemporaryFiles(const TemporaryFiles* files) { crash_.SetTemporaryFiles(files); }
  void SetScratchDirectory(const std::string& path) { crash_.SetScratchDirectory(path); }
  // Readable when a signal has been noted.
  int WakeFd() const { return pipe_[0]; }
  unsigned TakePending();

  // Stops the process as Ctrl-Z would; returns once it is continued.
  void StopProcess();
  // Writes the restore bytes, waiting a moment at most for a terminal
  // that does not read, and puts the saved settings back.
  void RestoreTerminal() const;
  void RestoreSettings() const;

 private:
  struct PreviousAction {
    int Signal;
    struct sigaction Action;
  };

  static void Note(int signal);
  static void RestoreAtCrash(void* self);

  int tty_fd_ = -1;
  termios saved_{};
  char restore_[256] = {};
  std::size_t restore_length_ = 0;
  int pipe_[2] = {-1, -1};
  std::atomic<bool> taken_{false};
  std::vector<PreviousAction> previous_;
  CrashGuard crash_;
  bool installed_ = false;
};

}  // namespace kamrel::platform
