#include "platform/devices/audio/sound_probe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/devices/audio/sdl_speaker.h"

namespace kamrel::platform {

namespace {

void Silence(void*, Uint8* stream, int length) {
  for (int i = 0; i < length; ++i) stream[i] = 0;
}

// The child: a copy of the program that must leave the program's terminal,
// files and signal pipe alone, and die with it.
[[noreturn]] void Look(pid_t parent, int answer_fd) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(1);
  // The program's handlers would restore its terminal or note a signal
  // for it; an abort here must only end the child.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
  }
  // Sound libraries report on stderr, which is the program's terminal.
  const int null = open("/dev/null", O_RDWR);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
  std::string error;
  const std::shared_ptr<const SdlLibrary> sdl = LoadSdl(error);
  SDL_AudioSpec have{};
  const char answer = sdl && OpenSdlAudio(*sdl, Silence, nullptr, have) != 0 ? '1' : '0';
  while (write(answer_fd, &answer, 1) < 0 && errno == EINTR) {
  }
  _exit(0);
}

}  // namespace

std::unique_ptr<SoundProbe> SoundProbe::Start() {
  int answer[2];
  if (pipe2(answer, O_CLOEXEC) != 0) return nullptr;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    close(answer[0]);
    Look(parent, answer[1]);
  }
  close(answer[1]);
  if (child < 0) {
    close(answer[0]);
    return nullptr;
  }
  return std::unique_ptr<SoundProbe>(new SoundProbe(child, answer[0]));
}

SoundProbe::~SoundProbe() {
  Stop();
  std::lock_guard lock(lock_);
  if (!reaped_) waitpid(child_, nullptr, 0);
  close(answer_fd_);
}

bool SoundProbe::FoundDevice() {
  char answer = 0;
  ssize_t n = 0;
  do {
    n = read(answer_fd_, &answer, 1);
  } while (n < 0 && errno == EINTR);
  // Dead but not yet reaped, so that Stop cannot meet another process
  // under the same number; then reaped where Stop looks.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  std::lock_guard lock(lock_);
  waitpid(child_, nullptr, 0);
  reaped_ = true;
  return n == 1 && answer == '1';
}

void SoundProbe::Stop() {
  std::lock_guard lock(lock_);
  if (!reaped_) kill(child_, SIGKILL);
}

}  // namespace kamrel::platform
