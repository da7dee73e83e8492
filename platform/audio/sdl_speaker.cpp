#include "platform/audio/sdl_speaker.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kamrel::platform {

namespace {

constexpr int kSampleRate = 48'000;
constexpr std::int16_t kAmplitude = 6'000;
// Tones asked for longer ago than this when the device comes are stale.
constexpr std::int64_t kLongestLateNs = 3'000'000'000;

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Sound libraries report on stderr, which is the terminal the game is
// drawn on; around their calls it goes nowhere. Returns where it went.
int SilenceStderr() {
  const int saved = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  return saved;
}

void RestoreStderr(int& saved) {
  if (saved < 0) return;
  dup2(saved, STDERR_FILENO);
  close(saved);
  saved = -1;
}

class QuietStderr {
 public:
  QuietStderr() : saved_(SilenceStderr()) {}
  ~QuietStderr() { RestoreStderr(saved_); }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

void NoLog(void*, int, SDL_LogPriority, const char*) {}

// What the program, the thread that opens the device and the device's own
// thread share. Outlives the speaker when the device is still being opened
// as the program ends.
struct Device {
  enum class State : std::uint8_t { Opening, Ready, Failed };

  ToneQueue Changes;
  std::atomic<State> Now{State::Opening};
  std::mutex Lock;
  std::condition_variable Opened;
  bool Abandoned = false;  // the program ended while the device was being opened
  // Where stderr went before the opening silenced it: a program that ends
  // meanwhile takes it back, so that its last words are not lost.
  int SavedStderr = -1;

  // The device's thread alone.
  SquareWave Wave{kSampleRate, kAmplitude};
  std::int64_t PeriodNs = 0;
  std::int64_t RenderNs = 0;

  SDL_AudioDeviceID Id = 0;
  bool Initialised = false;
};

// The buffer asked for now stands for the period just past: a change made
// at any moment of it lands on its own sample, one period late. Tones asked
// for before the device was ready start late, in their order; the delay is
// made up where silence lets it be.
void Fill(void* device_pointer, Uint8* stream, int length) {
  Device& device = *static_cast<Device*>(device_pointer);
  const std::int64_t target = MonotonicNs() - device.PeriodNs;
  const std::int64_t slack = 2 * device.PeriodNs;
  const std::optional<std::int64_t> oldest = device.Changes.OldestAt();
  if (device.RenderNs == 0) {
    device.RenderNs = oldest ? std::clamp(*oldest, target - kLongestLateNs, target) : target;
  } else if (device.RenderNs > target + slack) {
    device.RenderNs = target;
  } else if (device.RenderNs < target - slack) {
    const bool idle = device.Wave.Hz() == 0 && (!oldest || *oldest > target);
    if (idle || device.RenderNs < target - kLongestLateNs) device.RenderNs = target;
  }
  const auto samples = static_cast<std::size_t>(length) / sizeof(std::int16_t);
  device.Wave.Render({reinterpret_cast<std::int16_t*>(stream), samples}, device.RenderNs,
                     device.Changes);
  device.RenderNs += static_cast<std::int64_t>(samples) * 1'000'000'000 / kSampleRate;
}

// Runs on a thread of its own: probing the sound drivers can take a tenth
// of a second or, with a sound server that does not answer, much longer.
// An SDL thread, so that SDL frees what it keeps for the thread.
int OpenDevice(void* shared_device) {
  const std::unique_ptr<std::shared_ptr<Device>> owner(
      static_cast<std::shared_ptr<Device>*>(shared_device));
  const std::shared_ptr<Device>& device = *owner;
  // The device's thread inherits this thread's mask: with all signals
  // blocked there, they all reach the program's own thread.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  bool opened = false;
  {
    {
      std::lock_guard lock(device->Lock);
      device->SavedStderr = SilenceStderr();
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      device->Initialised = true;
      SDL_AudioSpec want{};
      want.freq = kSampleRate;
      want.format = AUDIO_S16SYS;
      want.channels = 1;
      want.samples = 256;
      want.callback = &Fill;
      want.userdata = device.get();
      SDL_AudioSpec have{};
      device->Id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
      if (device->Id != 0) {
        device->PeriodNs = std::int64_t{have.samples} * 1'000'000'000 / kSampleRate;
        opened = true;
      } else {
        // Without a device nothing of SDL's may stay: its ALSA driver keeps
        // a thread that looks for new devices ten times a second.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device->Initialised = false;
      }
    }
  }
  std::lock_guard lock(device->Lock);
  RestoreStderr(device->SavedStderr);
  if (device->Abandoned) return 0;  // the process is ending: leave SDL as it is
  device->Now = opened ? Device::State::Ready : Device::State::Failed;
  if (opened) SDL_PauseAudioDevice(device->Id, 0);
  device->Opened.notify_all();
  return 0;
}

class SdlSpeaker final : public SpeakerAudio {
 public:
  SdlSpeaker() : device_(std::make_shared<Device>()) {
    SDL_LogSetOutputFunction(NoLog, nullptr);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    opening_ =
        SDL_CreateThread(OpenDevice, "kamrel audio open", new std::shared_ptr<Device>(device_));
    if (opening_ == nullptr) device_->Now = Device::State::Failed;
  }

  ~SdlSpeaker() override {
    {
      std::lock_guard lock(device_->Lock);
      if (device_->Now == Device::State::Opening) {
        // Not waited for: the program does not hang on a sound server.
        device_->Abandoned = true;
        RestoreStderr(device_->SavedStderr);
        SDL_DetachThread(opening_);
        return;
      }
    }
    if (opening_ != nullptr) SDL_WaitThread(opening_, nullptr);
    QuietStderr quiet;
    if (device_->Id != 0) SDL_CloseAudioDevice(device_->Id);
    if (device_->Initialised) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // The window backend may still be using SDL's video.
    if (SDL_WasInit(0) == 0) SDL_Quit();
  }
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  void Tone(std::uint16_t hz) override {
    if (device_->Now != Device::State::Failed) device_->Changes.Push({MonotonicNs(), hz});
  }

  // Known once the device is open or has failed to open: asked before, it
  // waits for that.
  bool Audible() const override {
    std::unique_lock lock(device_->Lock);
    device_->Opened.wait(lock, [&] { return device_->Now != Device::State::Opening; });
    return device_->Now == Device::State::Ready;
  }

 private:
  std::shared_ptr<Device> device_;
  SDL_Thread* opening_ = nullptr;
};

}  // namespace

std::unique_ptr<SpeakerAudio> OpenSdlSpeaker() { return std::make_unique<SdlSpeaker>(); }

}  // namespace kamrel::platform
