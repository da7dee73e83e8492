// The same bytes read at once and read in many pieces, all within the Esc
// timeout, must decode to the same events: a terminal splits its output
// wherever it likes.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "platform/backends/terminal/key_decoder.h"

using kamrel::platform::KeyDecoder;
using kamrel::platform::MachineInput;

namespace {

constexpr int kTimeoutMs = 50;

std::vector<MachineInput> Decode(std::string_view bytes, const std::vector<std::size_t>& pieces) {
  KeyDecoder decoder(kTimeoutMs);
  std::vector<MachineInput> events;
  const auto drain = [&](std::int64_t now) {
    while (const std::optional<MachineInput> event = decoder.Next(now)) events.push_back(*event);
  };
  std::int64_t now = 0;
  std::size_t at = 0;
  for (std::size_t length : pieces) {
    decoder.Feed(bytes.substr(at, length), now);
    drain(now);
    at += length;
    now += 1'000;  // a microsecond between reads
  }
  drain(now + kTimeoutMs * 1'000'000);
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses where the pieces end.
  std::minstd_rand random(data[0]);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::size_t> pieces;
  for (std::size_t left = bytes.size(); left > 0;) {
    const std::size_t length = std::min<std::size_t>(1 + random() % 8, left);
    pieces.push_back(length);
    left -= length;
  }
  if (Decode(bytes, {bytes.size()}) != Decode(bytes, pieces)) std::abort();
  return 0;
}
