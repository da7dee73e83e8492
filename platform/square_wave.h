// The speaker as sound: a square wave at the frequency set last, every
// change heard at the moment it was made. A sound device pulls the samples
// on its own thread; tone changes reach it through a lock-free queue, the
// only thing the two threads share.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>

namespace kamrel::platform {

struct ToneChange {
  std::int64_t AtNs = 0;  // CLOCK_MONOTONIC
  std::uint16_t Hz = 0;   // 0: silence
};

// One producer (the program), one consumer (the sound device).
class ToneQueue {
 public:
  void Push(ToneChange change);
  // The oldest change, if it is due at `now_ns`.
  std::optional<ToneChange> TakeDue(std::int64_t now_ns);
  // When the oldest change waiting was made; nothing when none waits.
  std::optional<std::int64_t> OldestAt() const;

 private:
  static constexpr std::uint32_t kSize = 1024;
  std::array<ToneChange, kSize> ring_{};
  std::atomic<std::uint32_t> head_{0};  // next to take
  std::atomic<std::uint32_t> tail_{0};  // next to fill
  // A full queue keeps the newest tone here, so the wave never ends on a stale one.
  std::atomic<std::int32_t> overflow_hz_{-1};
};

// The wave over a stretch of time, with the changes due in it applied at
// their sample.
class SquareWave {
 public:
  SquareWave(int sample_rate, std::int16_t amplitude) : rate_(sample_rate), amplitude_(amplitude) {}
  void Render(std::span<std::int16_t> out, std::int64_t start_ns, ToneQueue& changes);
  std::uint16_t Hz() const { return hz_; }

 private:
  int rate_;
  std::int16_t amplitude_;
  std::uint16_t hz_ = 0;
  std::uint32_t phase_ = 0;  // 0 .. rate - 1
};

}  // namespace kamrel::platform
