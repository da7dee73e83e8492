// The messages between a host and its watchers on any bytes, as either end
// meets them: the frame, the seal of the watchers' way, then the message.
// A message that decodes encodes to bytes that decode to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/backends/lockstep/watch_messages.h"

using namespace kamrel::platform::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // Both ends of a way whose key the bytes cannot know.
  static WatchSeal host(SessionKey{}, 0), watcher(SessionKey{}, 1);
  host.Open(bytes);
  watcher.Open(bytes);
  std::string error;
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  if (!frame) return 0;
  const std::optional<WatchMessage> message = DecodeWatchMessage(frame->Body, error);
  if (!message) return 0;
  const std::string again = EncodeWatchMessage(*message);
  const std::optional<WatchMessage> back = DecodeWatchMessage(
      {reinterpret_cast<const std::uint8_t*>(again.data()), again.size()}, error);
  if (!back || !(*back == *message)) std::abort();
  return 0;
}
