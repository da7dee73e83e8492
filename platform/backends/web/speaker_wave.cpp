// The speaker's wave for the page's audio thread: the platform's own
// square wave, built as a wasm module of its own that the page's
// AudioWorklet runs (the program's module lives on another thread).
#include <cstdint>
#include <new>

#include "platform/devices/square_wave.h"

namespace {

using kamrel::platform::SquareWave;
using kamrel::platform::ToneQueue;

constexpr std::int16_t kAmplitude = 6'000;
// The most samples one call renders: AudioWorklet blocks are 128.
constexpr int kMostSamples = 1024;

alignas(SquareWave) unsigned char wave_storage[sizeof(SquareWave)];
ToneQueue changes;
SquareWave* wave = nullptr;
std::int16_t samples[kMostSamples];

}  // namespace

extern "C" {

// At the rate of the page's audio, once.
void kamrel_speaker_start(int sample_rate) {
  wave = new (wave_storage) SquareWave(sample_rate, kAmplitude);
}

// A tone from `at_ns` of the audio clock on; 0 Hz is silence.
void kamrel_speaker_tone(double at_ns, int hz) {
  changes.Push({static_cast<std::int64_t>(at_ns), static_cast<std::uint16_t>(hz)});
}

// The next `count` samples (at most 1024), from `start_ns` of the audio clock.
const std::int16_t* kamrel_speaker_render(int count, double start_ns) {
  if (wave == nullptr || count < 0 || count > kMostSamples) return nullptr;
  wave->Render({samples, static_cast<std::size_t>(count)}, static_cast<std::int64_t>(start_ns),
               changes);
  return samples;
}

}  // extern "C"
