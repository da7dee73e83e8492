#include "platform/devices/audio/sdl_speaker.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/devices/audio/sound_probe.h"
#include "platform/devices/square_wave.h"
#include "platform/host/shared_library.h"

namespace kamrel::platform {

namespace {

constexpr int kSampleRate = 48'000;
constexpr std::int16_t kAmplitude = 6'000;
constexpr Uint16 kPeriodSamples = 256;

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

// ALSA reports the underrun of a device that slept on stderr, at any time.
void NoAlsaReport(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
  std::string error;
  const std::unique_ptr<SharedLibrary> alsa = SharedLibrary::Open("libasound.so.2", error);
  int (*set_handler)(decltype(&NoAlsaReport)) = nullptr;
  if (alsa && alsa->Find(set_handler, "snd_lib_error_set_handler")) set_handler(&NoAlsaReport);
}

// What the program, the thread that opens the device and the device's own
// thread share. Outlives the speaker when the device is still being opened
// as the program ends.
struct Device {
  enum class State : std::uint8_t { Opening, Ready, Failed };

  ToneQueue Changes;
  std::atomic<State> Now{State::Opening};
  std::mutex Lock;
  std::condition_variable Opened;
  std::condition_variable Woken;  // a change for the sleeping device, or its end
  bool Asleep = false;
  bool Closing = false;
  bool Abandoned = false;  // the program ended while the device was being opened
  // Where stderr went before the opening silenced it: a program that ends
  // meanwhile takes it back, so that its last words are not lost.
  int SavedStderr = -1;

  std::unique_ptr<SoundProbe> Probe;
  // Set by the thread that opens the device, read after it.
  std::shared_ptr<const SdlLibrary> Sdl;
  SDL_AudioDeviceID Id = 0;
  // The device's thread alone, once the device is open.
  std::optional<SpeakerStream> Stream;
};

// While silent the device's thread sleeps here, inside SDL's call, until
// the next change: SDL's own pause would still wake it every period.
void Fill(void* device_pointer, Uint8* stream, int length) {
  Device& device = *static_cast<Device*>(device_pointer);
  if (device.Stream->MaySleep(device.Changes)) {
    std::unique_lock lock(device.Lock);
    device.Asleep = true;
    device.Woken.wait(lock, [&] { return device.Changes.OldestAt() || device.Closing; });
    device.Asleep = false;
  }
  const auto samples = static_cast<std::size_t>(length) / sizeof(std::int16_t);
  device.Stream->Fill({reinterpret_cast<std::int16_t*>(stream), samples}, MonotonicNs(),
                      device.Changes);
}

// Runs on a thread of its own, with every signal blocked so that they all
// reach the program's thread: probing the sound drivers can take a tenth
// of a second or, with a sound server that does not answer, much longer.
void OpenDevice(const std::shared_ptr<Device>& device) {
  bool opened = false;
  if (!device->Probe || device->Probe->FoundDevice()) {
    std::string error;
    device->Sdl = LoadSdl(error);
  }
  const std::shared_ptr<const SdlLibrary> loaded = device->Sdl;
  if (loaded) {
    const SdlLibrary& sdl = *loaded;
    {
      std::lock_guard lock(device->Lock);
      device->SavedStderr = SilenceStderr();
    }
    SDL_AudioSpec have{};
    device->Id = OpenSdlAudio(sdl, &Fill, device.get(), have);
    if (device->Id != 0) {
      device->Stream.emplace(kSampleRate, kAmplitude,
                             std::int64_t{have.samples} * 1'000'000'000 / kSampleRate);
      const char* driver = sdl.GetCurrentAudioDriver();
      if (driver != nullptr && std::strcmp(driver, "alsa") == 0) QuietAlsa();
      opened = true;
    }
  }
  {
    std::lock_guard lock(device->Lock);
    RestoreStderr(device->SavedStderr);
    // The process is ending: SDL is left as it is.
    if (!device->Abandoned) {
      device->Now = opened ? Device::State::Ready : Device::State::Failed;
      if (opened) loaded->PauseAudioDevice(device->Id, 0);
      device->Opened.notify_all();
    }
  }
  // What SDL keeps for a thread it did not make itself.
  if (loaded) loaded->TLSCleanup();
}

class SdlSpeaker final : public SpeakerAudio {
 public:
  explicit SdlSpeaker(bool probe_apart) : device_(std::make_shared<Device>()) {
    // The child and the thread take this mask over.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    if (probe_apart) device_->Probe = SoundProbe::Start();
    if (!probe_apart || device_->Probe) {
      try {
        opening_ = std::thread([device = device_] { OpenDevice(device); });
      } catch (const std::system_error&) {
        device_->Probe.reset();
      }
    }
    if (!opening_.joinable()) device_->Now = Device::State::Failed;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }

  ~SdlSpeaker() override {
    {
      std::lock_guard lock(device_->Lock);
      if (device_->Now == Device::State::Opening) {
        // Not waited for: the program does not hang on a sound server.
        device_->Abandoned = true;
        RestoreStderr(device_->SavedStderr);
        if (device_->Probe) device_->Probe->Stop();
        opening_.detach();
        return;
      }
    }
    if (opening_.joinable()) opening_.join();
    if (!device_->Sdl) return;
    const SdlLibrary& sdl = *device_->Sdl;
    {
      std::lock_guard lock(device_->Lock);
      device_->Closing = true;
    }
    device_->Woken.notify_all();
    QuietStderr quiet;
    if (device_->Id != 0) {
      sdl.CloseAudioDevice(device_->Id);
      sdl.QuitSubSystem(SDL_INIT_AUDIO);
    }
    // The window backend may still be using SDL's video.
    if (sdl.WasInit(0) == 0) sdl.Quit();
  }
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;

  void Tone(std::uint16_t hz) override {
    if (device_->Now == Device::State::Failed) return;
    bool asleep = false;
    {
      std::lock_guard lock(device_->Lock);
      device_->Changes.Push({MonotonicNs(), hz});
      asleep = device_->Asleep;
    }
    if (asleep) device_->Woken.notify_one();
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
  std::thread opening_;
};

}  // namespace

std::unique_ptr<SpeakerAudio> OpenSdlSpeaker(bool probe_apart) {
  return std::make_unique<SdlSpeaker>(probe_apart);
}

SDL_AudioDeviceID OpenSdlAudio(const SdlLibrary& sdl, SDL_AudioCallback fill, void* userdata,
                               SDL_AudioSpec& have) {
  sdl.LogSetOutputFunction(NoLog, nullptr);
  // Audio starts SDL's events, which would take SIGINT and SIGTERM.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kPeriodSamples;
  want.callback = fill;
  want.userdata = userdata;
  const SDL_AudioDeviceID id =
      sdl.OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  // Without a device nothing of SDL's may stay: its ALSA driver keeps a
  // thread that looks for new devices ten times a second.
  if (id == 0) sdl.QuitSubSystem(SDL_INIT_AUDIO);
  return id;
}

}  // namespace kamrel::platform
