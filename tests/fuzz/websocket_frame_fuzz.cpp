// A page's WebSocket frames on any bytes, fed in pieces of any size as a
// socket delivers them: nothing over the bound comes out, the reader keeps
// nothing once it refuses, and the same bytes in other pieces give the
// same messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/backends/lockstep/net_messages.h"
#include "platform/backends/lockstep/websocket.h"

using namespace kamrel::platform::net;

namespace {

std::vector<WsReader::Message> Read(std::string_view bytes, std::size_t piece) {
  WsReader reader;
  std::vector<WsReader::Message> got;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    reader.Feed(bytes.substr(at, piece));
    while (std::optional<WsReader::Message> message = reader.Next()) {
      if (message->Payload.size() > kMaxFrameBytes) std::abort();
      got.push_back(std::move(*message));
    }
    if (!reader.Error().empty() && reader.Buffered() != 0) std::abort();
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the pieces' size.
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<WsReader::Message> whole = Read(bytes, bytes.size() + 1);
  const std::vector<WsReader::Message> pieces = Read(bytes, 1 + data[0] % 16);
  if (whole.size() != pieces.size()) std::abort();
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].Opcode != pieces[i].Opcode || whole[i].Payload != pieces[i].Payload) std::abort();
  }
  return 0;
}
