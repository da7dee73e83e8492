// The terminal's key decoder on any bytes, read in pieces of any size at
// any pace: no crash, no event out of range, never more events than bytes,
// and nothing left waiting once the input has timed out.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/backends/terminal/key_decoder.h"

using kamrel::platform::KeyDecoder;
using kamrel::platform::MachineInput;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr int kTimeoutMs = 50;
  KeyDecoder decoder(kTimeoutMs);
  std::size_t events = 0;
  const auto drain = [&](std::int64_t now) {
    while (const std::optional<MachineInput> event = decoder.Next(now)) {
      ++events;
      if (event->What == MachineInput::Kind::MouseMove && (event->Col < 0 || event->Row < 0))
        std::abort();
    }
  };
  // Each piece says in its first byte how long it is and how long after the
  // last one it comes, sometimes past the timeout.
  std::int64_t now = 0;
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t control = data[at++];
    const std::size_t length = std::min<std::size_t>(1 + control % 32, size - at);
    now += (control >> 5) * 20'000'000;  // 0 to 140 ms
    drain(now);
    decoder.Feed({reinterpret_cast<const char*>(data + at), length}, now);
    drain(now);
    at += length;
  }
  drain(now + kTimeoutMs * 1'000'000);
  if (decoder.Deadline() != KeyDecoder::kNever || events > size) std::abort();
  return 0;
}
