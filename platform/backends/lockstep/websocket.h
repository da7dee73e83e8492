// The WebSocket between the host and a guest's page (RFC 6455), as bytes:
// the handshake's accept key, the frames a page sends (always masked) and
// those the host sends back. Outside bytes again: a frame over
// kMaxFrameBytes, a control frame of another shape, unknown bits or
// opcodes are refused, and a message in pieces may not grow past the
// bound either.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kamrel::platform::net {

// The Sec-WebSocket-Accept for a client's Sec-WebSocket-Key.
std::string WebSocketAccept(std::string_view key);
// Whether `key` is what a client must send: 16 bytes in base64.
bool WebSocketKeyValid(std::string_view key);
// The Sec-WebSocket-Key a client sends: `nonce`, fresh for each connection, in base64.
std::string WebSocketKey(const std::array<std::uint8_t, 16>& nonce);

enum class WsOpcode : std::uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

// One frame, FIN set; `mask` for a client's (the tests speak as one).
std::string EncodeWsFrame(WsOpcode opcode, std::string_view payload,
                          std::optional<std::uint32_t> mask = std::nullopt);

// Reads the frames of one end as they come, a whole message at a time: a
// client's, which are masked, or (`from_server`) a server's, which are not.
class WsReader {
 public:
  explicit WsReader(bool from_server = false) : from_server_(from_server) {}

  struct Message {
    WsOpcode Opcode = WsOpcode::Binary;  // Binary, Text, Close, Ping or Pong
    std::string Payload;
  };

  // Takes bytes that came; none once the stream is refused.
  void Feed(std::string_view bytes) {
    if (error_.empty()) buffer_.append(bytes);
  }
  // The next whole message; nothing while more must come, or once the
  // stream is refused, with Error() saying why (German).
  std::optional<Message> Next();
  const std::string& Error() const { return error_; }
  // What was fed and not yet read.
  std::size_t Buffered() const { return buffer_.size(); }

 private:
  std::optional<Message> Fail(std::string why);

  bool from_server_;
  std::string buffer_;
  std::string error_;
  // A message in pieces: its opcode and what came of it so far.
  std::optional<WsOpcode> pieces_of_;
  std::string pieces_;
};

}  // namespace kamrel::platform::net
