/*
 * Appends each encoded record to one string and calls the listener when the string, the horizon or
 * the overflow mark changes; after Ended() neither inputs nor horizon move any more.
 */
#include "platform/backends/lockstep/watch_log.h"

#include <algorithm>

namespace kamrel::platform::net {

void WatchLog::Put(const std::string& bytes) {
  if (overflowed_) return;
  // A record goes in whole or not at all, and after the first that does not fit none follows, so
  // the log never has a gap.
  if (bytes_.size() + bytes.size() > kMaxBytes) {
    overflowed_ = true;
  } else {
    bytes_ += bytes;
  }
  Changed();
}

void WatchLog::Begin(const RecordingHeader& header, bool own_pointer) {
  if (begun_) return;
  begun_ = true;
  own_pointer_ = own_pointer;
  Put(EncodeHeader(header));
  header_bytes_ = bytes_.size();
}

void WatchLog::Took(const RecordedInput& input) {
  if (!over_) Put(EncodeInput(input));
}

void WatchLog::Reached(std::int64_t now_ns) {
  if (over_ || now_ns <= horizon_) return;
  horizon_ = now_ns;
  Changed();
}

void WatchLog::Hashed(std::int64_t at_ns, std::uint64_t hash) {
  hash_at_ = at_ns;
  hash_ = hash;
}

void WatchLog::Ended(const RecordedEnd& end) {
  if (over_) return;
  horizon_ = std::max(horizon_, end.AtNs);
  Put(EncodeEnd(end));
  over_ = true;
}

}  // namespace kamrel::platform::net
