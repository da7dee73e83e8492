// Whether SDL2 finds a sound device, asked by a child process of a moment:
// where there is none, this process never loads SDL2 and its libraries.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>

namespace kamrel::platform {

class SoundProbe {
 public:
  // Starts the child. To be called with every signal blocked (the child
  // takes the mask over) and with no other thread of the program in SDL.
  // Null when no child can be made.
  static std::unique_ptr<SoundProbe> Start();
  ~SoundProbe();
  SoundProbe(const SoundProbe&) = delete;
  SoundProbe& operator=(const SoundProbe&) = delete;

  // Waits for the child's answer; true when it opened a device. Once, on
  // one thread; Stop may end the wait from another.
  bool FoundDevice();
  // Ends a child that is still looking (a sound server that never answers).
  void Stop();

 private:
  SoundProbe(pid_t child, int answer_fd) : child_(child), answer_fd_(answer_fd) {}

  pid_t child_;
  int answer_fd_;
  std::mutex lock_;
  bool reaped_ = false;  // the child's pid is free again: no signal may go to it
};

}  // namespace kamrel::platform
