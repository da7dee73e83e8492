// Signals while the program has its window. The program's thread waits
// inside SDL, which no signal handler can wake safely; so the signals stay
// blocked and a thread of their own takes them and hands each on as an SDL
// event, which does wake the wait. That thread touches nothing else. A
// crash is cleaned up after at once (see CrashGuard).
#pragma once

#include <signal.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/devices/sdl/sdl_library.h"
#include "platform/host/process_signals.h"

namespace kamrel::platform {

class WindowSignals {
 public:
  // What arrived, as bits of TakePending().
  static constexpr unsigned kInterrupt = 1, kTerminate = 2, kHangUp = 4, kContinue = 8;

  WindowSignals() = default;
  ~WindowSignals() { Stop(); }
  WindowSignals(const WindowSignals&) = delete;
  WindowSignals& operator=(const WindowSignals&) = delete;

  // Takes SIGINT, SIGTERM, SIGHUP (each unless the process was started
  // with it ignored) and SIGCONT, and pushes an event of `event_type` for each.
  // Call before any other thread starts, so that all of them inherit the mask.
  bool Start(const SdlLibrary& sdl, Uint32 event_type, std::string& error);
  // Ends the thread and puts the signal mask and the crash handlers back.
  void Stop();
  unsigned TakePending() { return pending_.exchange(0); }
  // The files a crash deletes.
  void SetTemporaryFiles(const TemporaryFiles* files) { crash_.SetTemporaryFiles(files); }

 private:
  void Watch();

  const SdlLibrary* sdl_ = nullptr;
  Uint32 event_type_ = 0;
  sigset_t taken_{};
  sigset_t saved_mask_{};
  std::thread watcher_;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> pending_{0};
  CrashGuard crash_;
};

}  // namespace kamrel::platform

namespace kamrel::platform {

// A file descriptor watched the same way: a thread of its own waits until
// it has something to read and pushes an SDL event, then waits for Rearm
// before it looks again, so that one arrival wakes the program once.
class DescriptorWatch {
 public:
  DescriptorWatch() = default;
  ~DescriptorWatch() { Stop(); }
  DescriptorWatch(const DescriptorWatch&) = delete;
  DescriptorWatch& operator=(const DescriptorWatch&) = delete;

  bool Start(const SdlLibrary& sdl, int fd, Uint32 event_type, std::string& error);
  void Stop();
  // The program has read what woke it: the next arrival wakes it again.
  void Rearm();

 private:
  void Watch();

  const SdlLibrary* sdl_ = nullptr;
  int fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  Uint32 event_type_ = 0;
  std::thread watcher_;
  std::atomic<bool> armed_{true};
};

}  // namespace kamrel::platform
