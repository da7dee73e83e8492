// What the host's program has been given, for those who watch it: the
// lockstep layer tells its feed of every input as the program takes it and
// of every moment the program's clock has reached, and the log keeps it as
// one recording that grows (the watch log, watch_messages.h) with the
// horizon and the latest page hash beside it. One log for every watcher:
// each reads it from where it has got to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/recording/recorded_game.h"

namespace kamrel::platform::net {

// What the lockstep layer tells of the host's program.
class WatchFeed {
 public:
  // The program starts: `header` is its recording's; `own_pointer` what the
  // program counts on (PlatformBackend::OwnPointer).
  virtual void Begin(const RecordingHeader& header, bool own_pointer) = 0;
  // The program takes `input`: every input with a stamp up to the horizon
  // has come, from both players.
  virtual void Took(const RecordedInput& input) = 0;
  // The program's clock has reached `now_ns`, and it has taken every input
  // stamped then or before.
  virtual void Reached(std::int64_t now_ns) = 0;
  // The page hash of the lockstep layer at that moment (machine_hash.h).
  virtual void Hashed(std::int64_t at_ns, std::uint64_t hash) = 0;
  virtual void Ended(const RecordedEnd& end) = 0;

 protected:
  ~WatchFeed() = default;
};

class WatchLog final : public WatchFeed {
 public:
  // No more than a recording may hold: a log that would grow past it stops
  // there, and Overflowed() says so.
  static constexpr std::size_t kMaxBytes = kRecordingMaxBytes;

  const std::string& Bytes() const { return bytes_; }
  std::size_t HeaderBytes() const { return header_bytes_; }
  bool Begun() const { return begun_; }
  bool OwnPointer() const { return own_pointer_; }
  std::int64_t HorizonNs() const { return horizon_; }
  std::int64_t HashAtNs() const { return hash_at_; }
  std::uint64_t Hash() const { return hash_; }
  bool Over() const { return over_; }
  bool Overflowed() const { return overflowed_; }
  // Called whenever the log or its horizon changes.
  void OnChange(std::function<void()> changed) { changed_ = std::move(changed); }

  // ---- WatchFeed ----
  void Begin(const RecordingHeader& header, bool own_pointer) override;
  void Took(const RecordedInput& input) override;
  void Reached(std::int64_t now_ns) override;
  void Hashed(std::int64_t at_ns, std::uint64_t hash) override;
  void Ended(const RecordedEnd& end) override;

 private:
  void Put(const std::string& bytes);
  void Changed() {
    if (changed_) changed_();
  }

  std::string bytes_;
  std::size_t header_bytes_ = 0;
  bool begun_ = false;
  bool own_pointer_ = false;
  std::int64_t horizon_ = 0;
  std::int64_t hash_at_ = -1;
  std::uint64_t hash_ = 0;
  bool over_ = false;
  bool overflowed_ = false;
  std::function<void()> changed_;
};

}  // namespace kamrel::platform::net
