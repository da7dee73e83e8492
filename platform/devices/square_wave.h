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

// What a sound device plays, buffer by buffer as it asks for them: the
// wave one device period behind the program's clock, so that a change made
// at any moment of a period lands on its own sample. Changes made before
// the device was ready start late, in their order; the delay is made up
// where silence lets it be. Once the device has played a short tail of
// silence, it may sleep until the next change is made.
class SpeakerStream {
 public:
  static constexpr std::int64_t kTailNs = 250'000'000;

  SpeakerStream(int sample_rate, std::int16_t amplitude, std::int64_t period_ns)
      : wave_(sample_rate, amplitude), rate_(sample_rate), period_ns_(period_ns) {}
  // The next buffer, asked for at `now_ns` (CLOCK_MONOTONIC).
  void Fill(std::span<std::int16_t> out, std::int64_t now_ns, ToneQueue& changes);
  // Silent for the tail, with no change waiting: the buffers that follow
  // would be silence until one is made.
  bool MaySleep(const ToneQueue& changes) const;

 private:
  SquareWave wave_;
  int rate_;
  std::int64_t period_ns_;
  std::int64_t render_ns_ = 0;  // the moment the next buffer starts at; 0 before the first
  std::int64_t quiet_ns_ = 0;   // silence given since the wave last sounded or changed
};

}  // namespace kamrel::platform
