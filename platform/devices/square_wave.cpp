#include "platform/devices/square_wave.h"

#include <algorithm>

namespace kamrel::platform {

namespace {

// Changes made longer ago than this when the device comes are stale.
constexpr std::int64_t kLongestLateNs = 3'000'000'000;

}  // namespace

void ToneQueue::Push(ToneChange change) {
  const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
  if (tail - head_.load(std::memory_order_acquire) >= kSize) {
    overflow_hz_.store(change.Hz, std::memory_order_release);
    return;
  }
  ring_[tail % kSize] = change;
  tail_.store(tail + 1, std::memory_order_release);
}

std::optional<ToneChange> ToneQueue::TakeDue(std::int64_t now_ns) {
  const std::uint32_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) {
    const std::int32_t hz = overflow_hz_.exchange(-1, std::memory_order_acq_rel);
    if (hz < 0) return std::nullopt;
    return ToneChange{now_ns, static_cast<std::uint16_t>(hz)};
  }
  const ToneChange change = ring_[head % kSize];
  if (change.AtNs > now_ns) return std::nullopt;
  head_.store(head + 1, std::memory_order_release);
  return change;
}

std::optional<std::int64_t> ToneQueue::OldestAt() const {
  const std::uint32_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
  return ring_[head % kSize].AtNs;
}

void SquareWave::Render(std::span<std::int16_t> out, std::int64_t start_ns, ToneQueue& changes) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::int64_t at = start_ns + static_cast<std::int64_t>(i) * 1'000'000'000 / rate_;
    bool switched_off = false;
    while (const auto change = changes.TakeDue(at)) {
      hz_ = change->Hz;
      // Above half the sample rate a square wave is only noise.
      if (hz_ == 0 || hz_ * 2 >= rate_) phase_ = 0;
      switched_off = switched_off || hz_ == 0;
    }
    // A switch-off is heard even when the next tone follows at once: it is
    // what parts two notes of the same pitch.
    if (switched_off || hz_ == 0 || hz_ * 2 >= rate_) {
      out[i] = 0;
      continue;
    }
    // The phase counts in 1/rate of a cycle, so periods come out exact.
    out[i] = phase_ * 2 < static_cast<std::uint32_t>(rate_)
                 ? amplitude_
                 : static_cast<std::int16_t>(-amplitude_);
    phase_ += hz_;
    if (phase_ >= static_cast<std::uint32_t>(rate_)) phase_ -= static_cast<std::uint32_t>(rate_);
  }
}

void SpeakerStream::Fill(std::span<std::int16_t> out, std::int64_t now_ns, ToneQueue& changes) {
  const std::int64_t target = now_ns - period_ns_;
  const std::int64_t slack = 2 * period_ns_;
  const std::optional<std::int64_t> oldest = changes.OldestAt();
  if (render_ns_ == 0) {
    render_ns_ = oldest ? std::clamp(*oldest, target - kLongestLateNs, target) : target;
  } else if (render_ns_ > target + slack) {
    render_ns_ = target;
  } else if (render_ns_ < target - slack) {
    // Behind after a sleep, or a device that took its time: silence is
    // skipped, sound is not.
    const bool idle = wave_.Hz() == 0 && (!oldest || *oldest > target);
    if (idle || render_ns_ < target - kLongestLateNs) render_ns_ = target;
  }
  const std::int64_t length = static_cast<std::int64_t>(out.size()) * 1'000'000'000 / rate_;
  const bool changing = oldest && *oldest < render_ns_ + length;
  wave_.Render(out, render_ns_, changes);
  render_ns_ += length;
  quiet_ns_ = changing || wave_.Hz() != 0 ? 0 : quiet_ns_ + length;
}

bool SpeakerStream::MaySleep(const ToneQueue& changes) const {
  return quiet_ns_ >= kTailNs && !changes.OldestAt();
}

}  // namespace kamrel::platform
