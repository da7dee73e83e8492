/*
 * Two watcher threads turn what they wait for, signals or a readable descriptor, into SDL events.
 * For signals, the thread records a bit in pending_ and then pushes an event, and the program
 * collects the bits with TakePending. For a descriptor, armed_ lets the thread poll and is cleared
 * at an arrival until Rearm sets it again.
 */
#include "platform/backends/desktop/window_signals.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kamrel::platform {

namespace {

// Left ignored when the program was started with them ignored (nohup, say).
constexpr int kRespectIgnored[] = {SIGINT, SIGTERM, SIGHUP};

unsigned FlagOf(int signal) {
  switch (signal) {
    case SIGINT: return WindowSignals::kInterrupt;
    case SIGTERM: return WindowSignals::kTerminate;
    case SIGHUP: return WindowSignals::kHangUp;
    case SIGCONT: return WindowSignals::kContinue;
    default: return 0;
  }
}

}  // namespace

bool WindowSignals::Start(const SdlLibrary& sdl, Uint32 event_type, std::string& error) {
  if (!crash_.Install(nullptr, nullptr, error)) return false;
  sdl_ = &sdl;
  event_type_ = event_type;
  sigemptyset(&taken_);
  for (const int signal : kRespectIgnored) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaddset(&taken_, signal);
  }
  sigaddset(&taken_, SIGCONT);
  // Blocked before the watcher starts, which so inherits the mask: sigwait needs its signals
  // blocked, or their default action could strike first.
  if (const int failure = pthread_sigmask(SIG_BLOCK, &taken_, &saved_mask_); failure != 0) {
    error = std::string("kamrel: ") + std::strerror(failure);
    crash_.Uninstall();
    return false;
  }
  watcher_ = std::thread([this] { Watch(); });
  return true;
}

void WindowSignals::Stop() {
  crash_.Uninstall();
  if (!watcher_.joinable()) return;
  stopping_.store(true);
  // The flag is set first, since the watcher looks at it once sigwait returns. SIGCONT is in
  // taken_ in every case; the other three may be missing.
  pthread_kill(watcher_.native_handle(), SIGCONT);
  watcher_.join();
  pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
}

void WindowSignals::Watch() {
  for (;;) {
    int signal = 0;
    if (sigwait(&taken_, &signal) != 0) continue;
    if (stopping_.load()) return;
    // The bit goes in before the event, so whoever the event wakes finds it. Signals that pile up
    // merge: SIGINT twice and SIGTERM once leave 1 | 2 = 3.
    pending_.fetch_or(FlagOf(signal));
    SDL_Event event{};
    event.type = event_type_;
    sdl_->PushEvent(&event);
  }
}

}  // namespace kamrel::platform

namespace kamrel::platform {

bool DescriptorWatch::Start(const SdlLibrary& sdl, int fd, Uint32 event_type, std::string& error) {
  Stop();
  sdl_ = &sdl;
  if (pipe(stop_pipe_) != 0) {
    error = std::string("kamrel: ") + std::strerror(errno);
    return false;
  }
  fd_ = fd;
  event_type_ = event_type;
  armed_.store(true);
  watcher_ = std::thread([this] { Watch(); });
  return true;
}

void DescriptorWatch::Stop() {
  if (!watcher_.joinable()) return;
  const char stop = 1;
  (void)!write(stop_pipe_[1], &stop, 1);
  armed_.store(true);
  armed_.notify_one();
  watcher_.join();
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
  stop_pipe_[0] = stop_pipe_[1] = -1;
}

void DescriptorWatch::Rearm() {
  if (armed_.exchange(true)) return;
  armed_.notify_one();
}

void DescriptorWatch::Watch() {
  for (;;) {
    armed_.wait(false);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    // Disarmed before the push: the other way round, a Rearm by the woken program could come in
    // between and be overwritten.
    armed_.store(false);
    SDL_Event event{};
    event.type = event_type_;
    sdl_->PushEvent(&event);
  }
}

}  // namespace kamrel::platform
