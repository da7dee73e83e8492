// The messages of a game on two machines on any bytes: the frame, the
// seal, then the message, as a peer's datagram meets them. A message that
// decodes encodes to bytes that decode to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/backends/lockstep/net_messages.h"
#include "platform/backends/lockstep/session_keys.h"

using namespace kamrel::platform::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::string error;
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  if (!frame) return 0;
  // A sealed frame meets the opener of a session whose key it cannot know.
  static Opener opener(SessionKey{}, 1);
  static const Sealer own(SessionKey{}, 0);
  if (frame->Sealed) opener.Open(*frame, own);
  const std::optional<Message> message = DecodeMessage(frame->Body, error);
  if (!message) return 0;
  const std::string again = EncodeMessage(*message);
  const std::optional<Message> back =
      DecodeMessage({reinterpret_cast<const std::uint8_t*>(again.data()), again.size()}, error);
  if (!back || !(*back == *message)) std::abort();
  return 0;
}
