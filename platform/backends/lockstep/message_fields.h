// The fields the players' messages and the watchers' share, read and written alike.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/backends/lockstep/net_messages.h"
#include "platform/machine/byte_codec.h"
#include "platform/recording/recorded_game.h"

namespace kamrel::platform::net::fields {

// A program time: never past a day, as in a recording.
inline bool Time(ByteCursor& in, std::int64_t& ns) {
  std::uint64_t value = 0;
  if (!in.Varint(value) || value > static_cast<std::uint64_t>(kRecordingMaxNs)) return false;
  ns = static_cast<std::int64_t>(value);
  return true;
}

inline void PutTime(std::string& out, std::int64_t ns) {
  PutVarint(out, static_cast<std::uint64_t>(ns < 0 ? 0 : ns));
}

inline bool VersionText(ByteCursor& in, std::string& text) {
  return in.Text(text) && text.size() <= kMaxVersionBytes;
}

// A salt or a challenge.
inline bool SixteenBytes(ByteCursor& in, std::array<std::uint8_t, 16>& bytes) {
  for (std::uint8_t& byte : bytes) {
    if (!in.U8(byte)) return false;
  }
  return true;
}

inline void PutSixteenBytes(std::string& out, const std::array<std::uint8_t, 16>& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace kamrel::platform::net::fields
