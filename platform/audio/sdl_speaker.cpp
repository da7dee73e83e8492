#include "platform/audio/sdl_speaker.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace kamrel::platform {

namespace {

constexpr int kSampleRate = 48'000;
constexpr std::int16_t kAmplitude = 6'000;

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Sound libraries report on stderr, which is the terminal the game is
// drawn on; around their calls it goes nowhere.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// The sound thread that SDL starts inherits the signal mask: with all
// signals blocked there, they all reach the program's own thread.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~AllSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

void NoLog(void*, int, SDL_LogPriority, const char*) {}

class SdlSpeaker final : public SpeakerAudio {
 public:
  SdlSpeaker() : wave_(kSampleRate, kAmplitude) {}

  bool Start() {
    QuietStderr quiet;
    AllSignalsBlocked blocked;
    SDL_LogSetOutputFunction(NoLog, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    initialised_ = true;
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 256;
    want.callback = &SdlSpeaker::Fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) return false;
    period_ns_ = std::int64_t{have.samples} * 1'000'000'000 / kSampleRate;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  ~SdlSpeaker() override {
    QuietStderr quiet;
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // The window backend may still be using SDL's video.
    if (SDL_WasInit(0) == 0) SDL_Quit();
  }

  void Tone(std::uint16_t hz) override { changes_.Push({MonotonicNs(), hz}); }
  bool Audible() const override { return true; }

 private:
  // The buffer asked for now stands for the period just past: a change
  // made at any moment of it lands on its own sample, one period late.
  static void Fill(void* self_pointer, Uint8* stream, int length) {
    auto& self = *static_cast<SdlSpeaker*>(self_pointer);
    const std::int64_t target = MonotonicNs() - self.period_ns_;
    if (self.render_ns_ == 0 || self.render_ns_ < target - 2 * self.period_ns_ ||
        self.render_ns_ > target + 2 * self.period_ns_) {
      self.render_ns_ = target;
    }
    const auto samples = static_cast<std::size_t>(length) / sizeof(std::int16_t);
    self.wave_.Render({reinterpret_cast<std::int16_t*>(stream), samples}, self.render_ns_,
                      self.changes_);
    self.render_ns_ += static_cast<std::int64_t>(samples) * 1'000'000'000 / kSampleRate;
  }

  ToneQueue changes_;
  SquareWave wave_;
  bool initialised_ = false;
  SDL_AudioDeviceID device_ = 0;
  std::int64_t period_ns_ = 0;
  std::int64_t render_ns_ = 0;
};

}  // namespace

std::unique_ptr<SpeakerAudio> OpenSdlSpeaker() {
  auto speaker = std::make_unique<SdlSpeaker>();
  if (!speaker->Start()) return nullptr;
  return speaker;
}

}  // namespace kamrel::platform
