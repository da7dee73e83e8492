/*
 * Provides the WebSocket handshake values and the framing for both sides of a connection. The key
 * and its answer are made with Base64, the answer from a SHA-1 digest. EncodeWsFrame writes a
 * whole message as one frame, masked if a mask is given. WsReader goes the other way: Next takes
 * frames off the front of buffer_ and joins pieces in pieces_ until a message is complete. It is
 * to be called until it returns nothing, which means either that more bytes are needed or that
 * error_ is set for good.
 */
#include "platform/backends/lockstep/websocket.h"

#include <array>

#include "platform/backends/lockstep/net_messages.h"

namespace kamrel::platform::net {

namespace {

// Fixed by the WebSocket standard: both sides must append exactly this text to the key.
constexpr std::string_view kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// A digit's place in this string is its value, which Base64 and WebSocketKeyValid both rely on.
constexpr std::string_view kBase64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The largest length that fits the short form, since 126 and 127 announce a longer length field.
constexpr std::size_t kMaxControlPayload = 125;

// `bits` has to lie between 1 and 31: with 0 the right shift would be by 32, which is undefined.
std::uint32_t Rotated(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

// SHA-1, which the handshake asks for and nothing else here uses: no
// secret rests on it.
std::array<std::uint8_t, 20> Sha1(std::string_view text) {
  std::array<std::uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string padded(text);
  // Pads to whole blocks of 64 bytes: one mark byte, zeros, then the length in 8 bytes. A key of
  // 24 characters with the GUID makes 60 bytes, so the mark gives 61, the zeros reach 120 and the
  // length 128: two blocks.
  padded += static_cast<char>(0x80);
  while (padded.size() % 64 != 56) padded += '\0';
  // Counted from `text`, since the length to be stored is that of the message without its padding.
  const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8;
  for (int i = 7; i >= 0; --i) padded += static_cast<char>(bits >> (8 * i));
  for (std::size_t block = 0; block < padded.size(); block += 64) {
    std::array<std::uint32_t, 80> w{};
    for (int i = 0; i < 16; ++i) {
      for (int b = 0; b < 4; ++b) {
        // Words are read high byte first, whatever the machine's own order is.
        w[i] = (w[i] << 8) | static_cast<std::uint8_t>(padded[block + 4 * i + b]);
      }
    }
    for (int i = 16; i < 80; ++i) w[i] = Rotated(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d), k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d, k = 0xCA62C1D6;
      }
      const std::uint32_t next = Rotated(a, 5) + f + e + k + w[i];
      // The order matters: each value is passed on before it is overwritten.
      e = d, d = c, c = Rotated(b, 30), b = a, a = next;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  std::array<std::uint8_t, 20> digest{};
  for (int i = 0; i < 20; ++i)
    digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

// Three bytes become four digits, and a short last group is filled up with "=". The single byte
// 0x4D gives the values 19 and 16, so "TQ==". The 20 bytes of a digest make 28 characters, the 16
// of a nonce 24.
std::string Base64(const std::uint8_t* bytes, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t left = size - i;
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= bytes[i + 2];
    text += kBase64Digits[group >> 18 & 63];
    text += kBase64Digits[group >> 12 & 63];
    text += left > 1 ? kBase64Digits[group >> 6 & 63] : '=';
    text += left > 2 ? kBase64Digits[group & 63] : '=';
  }
  return text;
}

// Continuation, text and binary are 0 to 2; close, ping and pong are 8 to 10. The rest is
// reserved.
bool KnownOpcode(std::uint8_t opcode) { return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA); }

}  // namespace

std::string WebSocketAccept(std::string_view key) {
  const std::array<std::uint8_t, 20> digest = Sha1(std::string(key) + std::string(kAcceptGuid));
  return Base64(digest.data(), digest.size());
}

std::string WebSocketKey(const std::array<std::uint8_t, 16>& nonce) {
  return Base64(nonce.data(), nonce.size());
}

// Of the 64 digits only A, Q, g and w (0, 16, 32 and 48) can stand last before the "==".
bool WebSocketKeyValid(std::string_view key) {
  // 16 bytes are 22 digits and "==".
  if (key.size() != 24 || !key.ends_with("==")) return false;
  for (const char c : key.substr(0, 22)) {
    if (kBase64Digits.find(c) == std::string_view::npos) return false;
  }
  // The last digit carries 2 bits of the 16th byte and 4 of nothing.
  return kBase64Digits.find(key[21]) % 16 == 0;
}

std::string EncodeWsFrame(WsOpcode opcode, std::string_view payload,
                          std::optional<std::uint32_t> mask) {
  std::string frame;
  // The high bit marks the frame as the last of its message: nothing is sent in pieces here.
  frame += static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
  const std::uint8_t masked = mask ? 0x80 : 0;
  // The length takes the shortest of three forms. 125 stands in the byte itself; 300 becomes 126
  // followed by 0x01 0x2C; anything over 65535 becomes 127 and eight bytes, high byte first.
  if (payload.size() < 126) {
    frame += static_cast<char>(masked | payload.size());
  } else if (payload.size() <= 0xFFFF) {
    frame += static_cast<char>(masked | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xFF);
  } else {
    frame += static_cast<char>(masked | 127);
    for (int i = 7; i >= 0; --i)
      frame += static_cast<char>(std::uint64_t{payload.size()} >> (8 * i));
  }
  if (!mask) return frame.append(payload);
  std::array<std::uint8_t, 4> key{};
  // The bytes written to the frame are the same ones used for the XOR below, so the receiver can
  // undo it.
  for (int i = 0; i < 4; ++i) key[i] = static_cast<std::uint8_t>(*mask >> (24 - 8 * i));
  frame.append(reinterpret_cast<const char*>(key.data()), key.size());
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame += static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ key[i % 4]);
  }
  return frame;
}

std::optional<WsReader::Message> WsReader::Fail(std::string why) {
  // The first reason stays. With error_ set, Next no longer enters its loop, so the stream cannot
  // be taken up again.
  if (error_.empty()) error_ = std::move(why);
  buffer_.clear();
  return std::nullopt;
}

std::optional<WsReader::Message> WsReader::Next() {
  while (error_.empty()) {
    // Here and at the other early returns for missing bytes, buffer_ is left as it was, and the
    // next call parses the frame from its start.
    if (buffer_.size() < 2) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(buffer_[i]); };
    const bool fin = byte(0) & 0x80;
    const std::uint8_t opcode = byte(0) & 0x0F;
    if (byte(0) & 0x70) return Fail("unbekannte Erweiterung im WebSocket-Rahmen");
    if (!KnownOpcode(opcode)) return Fail("unbekannte Art von WebSocket-Rahmen");
    const bool masked = byte(1) & 0x80;
    // Frames from a client must be masked and those from a server must not, so equal flags are the
    // error in both directions.
    if (masked == from_server_) {
      return Fail(masked ? "maskierter WebSocket-Rahmen des Servers"
                         : "unmaskierter WebSocket-Rahmen");
    }
    const std::size_t mask_bytes = masked ? 4 : 0;
    const bool control = opcode >= 0x8;
    std::uint64_t length = byte(1) & 0x7F;
    std::size_t head = 2;
    if (length == 126 || length == 127) {
      const std::size_t digits = length == 126 ? 2 : 8;
      if (buffer_.size() < 2 + digits) return std::nullopt;
      length = 0;
      for (std::size_t i = 0; i < digits; ++i) length = (length << 8) | byte(2 + i);
      head += digits;
    }
    // Control frames may not be split and must use the short length form.
    if (control && (!fin || length > kMaxControlPayload)) {
      return Fail("beschädigter WebSocket-Steuerrahmen");
    }
    // Refused as soon as the length is known: nothing that large is read.
    if (length > kMaxFrameBytes || pieces_.size() + length > kMaxFrameBytes) {
      return Fail("Nachricht über " + std::to_string(kMaxFrameBytes) + " Bytes");
    }
    // The length has been held to the limit before this sum, so a huge value from the wire cannot
    // make it overflow.
    if (buffer_.size() < head + mask_bytes + length) return std::nullopt;
    std::string payload = buffer_.substr(head + mask_bytes, length);
    if (masked) {
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= buffer_[head + i % 4];
    }
    // Only now, since the mask was read out of the buffer just above.
    buffer_.erase(0, head + mask_bytes + length);
    // Returned without touching pieces_, as a control frame may come between the pieces of a
    // message. Binary "ab" unfinished, a ping, then the continuation "cd" give the ping first and
    // then Binary "abcd".
    if (control) return Message{static_cast<WsOpcode>(opcode), std::move(payload)};
    if (opcode == 0x0) {
      if (!pieces_of_) return Fail("Fortsetzung ohne Anfang im WebSocket");
    } else {
      if (pieces_of_) return Fail("neue Nachricht vor dem Ende der letzten im WebSocket");
      pieces_of_ = static_cast<WsOpcode>(opcode);
    }
    pieces_ += payload;
    if (!fin) continue;
    // The type comes from the first piece, as continuations carry opcode 0.
    Message message{*pieces_of_, std::move(pieces_)};
    pieces_of_.reset();
    // A string that was moved from has no certain content, so it is emptied for the next message.
    pieces_.clear();
    return message;
  }
  return std::nullopt;
}

}  // namespace kamrel::platform::net
