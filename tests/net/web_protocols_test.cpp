// The page server's parsers: the head of an HTTP request and the frames of
// a WebSocket, from outside bytes.
#include <gtest/gtest.h>

#include "platform/backends/lockstep/http_request.h"
#include "platform/backends/lockstep/net_messages.h"
#include "platform/backends/lockstep/websocket.h"

namespace kamrel::platform::net {
namespace {

// One request and one counter are reused for each parse below, so the fields are checked straight
// after the whole head, before a later call can change them.
TEST(HttpHead, ReadsWhatTheBrowserSendsAndRefusesTheRest) {
  const std::string browser =
      "GET /?mono HTTP/1.1\r\nHost: 10.0.0.2:6437\r\nConnection: keep-alive, Upgrade\r\n"
      "Upgrade: websocket\r\nX-Twice: a\r\nx-twice: b\r\n\r\nrest";
  HttpRequest request;
  std::size_t used = 0;
  ASSERT_EQ(ParseHttpHead(browser, request, used), HttpHead::Whole);
  // The count ends behind the blank line, so the four bytes of "rest" are not part of the head and
  // stay for whoever reads on.
  EXPECT_EQ(used, browser.size() - 4);
  EXPECT_EQ(request.Method, "GET");
  EXPECT_EQ(request.Target, "/?mono");
  EXPECT_EQ(request.Header("host"), "10.0.0.2:6437");
  // The value is the list "keep-alive, Upgrade": a token is found at any place in it, and case
  // matters neither in the name nor in the token.
  EXPECT_TRUE(request.HasToken("connection", "upgrade"));
  EXPECT_FALSE(request.HasToken("connection", "close"));
  EXPECT_FALSE(request.Header("x-twice"));  // given twice: trusted neither time
  // Every prefix of a good head waits for more.
  for (std::size_t cut = 0; cut < browser.size() - 6; ++cut) {
    EXPECT_EQ(ParseHttpHead(browser.substr(0, cut), request, used), HttpHead::Incomplete) << cut;
  }
  // The last two cases differ only in the closing blank line: past kMaxHeadBytes a head is
  // TooLarge whether or not its end has come, so a sender cannot keep the parser waiting at
  // Incomplete for ever.
  const struct {
    std::string Bytes;
    HttpHead Expected;
  } cases[] = {
      {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", HttpHead::Bad},  // a TLS greeting
      {"GET / HTTP/2\r\n\r\n", HttpHead::Bad},
      {"GET  / HTTP/1.1\r\n\r\n", HttpHead::Bad},
      {"GET / HTTP/1.1\nHost: x\n\n", HttpHead::Bad},  // bare line feeds
      {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", HttpHead::Bad},
      {"GET / HTTP/1.1\r\nBad name: x\r\n\r\n", HttpHead::Bad},
      {"GET / HTTP/1.1\r\nA: x\x01y\r\n\r\n", HttpHead::Bad},
      {"GET / HTTP/1.1\r\nA: " + std::string(kMaxHeadBytes, 'x'), HttpHead::TooLarge},
      {"GET / HTTP/1.1\r\nA: " + std::string(kMaxHeadBytes, 'x') + "\r\n\r\n", HttpHead::TooLarge},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseHttpHead(c.Bytes, request, used), c.Expected) << c.Bytes;
  std::string many = "GET / HTTP/1.1\r\n";
  // The loop runs to kMaxHeaders inclusive and so adds one header line more than the limit.
  for (std::size_t i = 0; i <= kMaxHeaders; ++i) many += "A: b\r\n";
  EXPECT_EQ(ParseHttpHead(many + "\r\n", request, used), HttpHead::TooLarge);
}

TEST(WebSocket, TheAcceptKeyIsTheStandardsOwn) {
  // The example of RFC 6455, section 1.3.
  EXPECT_EQ(WebSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_TRUE(WebSocketKeyValid("dGhlIHNhbXBsZSBub25jZQ=="));
  // 22 characters carry 132 bits, four more than 16 bytes need. Q is 010000 and leaves those four
  // at zero; R is 010001 and sets the last one.
  EXPECT_FALSE(WebSocketKeyValid("dGhlIHNhbXBsZSBub25jZR=="));  // bits past the 16th byte
  // Well-formed base64, but it decodes to 10 bytes instead of 16.
  EXPECT_FALSE(WebSocketKeyValid("dGhlIHNhbXBsZQ=="));
}

TEST(WebSocket, MasksPiecesAndControlFramesAreReadAcrossAnyCut) {
  // Over 125 bytes, so the length no longer fits the frame's second byte and goes into the 16-bit
  // field after it.
  const std::string big(300, 'b');
  std::string stream = EncodeWsFrame(WsOpcode::Binary, "KJ", 0x11223344) +
                       EncodeWsFrame(WsOpcode::Ping, "?", 0x01020304) +
                       EncodeWsFrame(WsOpcode::Binary, big, 0xA1B2C3D4);
  // A message in two pieces with a pong between them.
  std::string first = EncodeWsFrame(WsOpcode::Binary, "ab", 7);
  // Clears the top bit of the first byte, the FIN flag, so the reader must wait for a
  // continuation.
  first[0] = static_cast<char>(first[0] & 0x7F);
  stream +=
      first + EncodeWsFrame(WsOpcode::Pong, "", 9) + EncodeWsFrame(WsOpcode::Continuation, "cd", 8);
  // The frames take 8, 7, 308, 8, 6 and 8 bytes. A cut at 7 takes the last payload byte off the
  // first frame; one at 21 splits the masking key of the third.
  for (std::size_t cut = 0; cut <= stream.size(); cut += 7) {
    WsReader reader;
    std::vector<WsReader::Message> got;
    reader.Feed(stream.substr(0, cut));
    while (auto message = reader.Next()) got.push_back(*message);
    reader.Feed(stream.substr(cut));
    while (auto message = reader.Next()) got.push_back(*message);
    // Six frames give five messages: the pong comes out before the message it interrupts, whose
    // pieces are joined as "abcd". The indexing below needs this count.
    ASSERT_EQ(got.size(), 5u) << cut;
    EXPECT_EQ(got[0].Payload, "KJ");
    EXPECT_EQ(got[1].Opcode, WsOpcode::Ping);
    EXPECT_EQ(got[2].Payload, big);
    EXPECT_EQ(got[3].Opcode, WsOpcode::Pong);
    EXPECT_EQ(got[4].Payload, "abcd");
    // A frame that is merely unfinished at the cut must not count as an error.
    EXPECT_EQ(reader.Error(), "");
  }
}

TEST(WebSocket, FramesOverAKibibyteAndOfOtherShapesAreRefused) {
  // The payload is exactly at the limit. With FIN cleared, the one byte of the continuation takes
  // the joined message to 1025, so the limit holds for the sum of the pieces too.
  std::string piece = EncodeWsFrame(WsOpcode::Binary, std::string(kMaxFrameBytes, 'x'), 1);
  piece[0] = static_cast<char>(piece[0] & 0x7F);
  // A control frame may carry at most 125 bytes.
  std::string long_ping = EncodeWsFrame(WsOpcode::Ping, std::string(126, 'p'), 1);
  std::string reserved = EncodeWsFrame(WsOpcode::Binary, "x", 1);
  // Sets RSV1, a bit that only a negotiated extension may use.
  reserved[0] = static_cast<char>(reserved[0] | 0x40);
  // 70'000 needs the 64-bit length, so its first 10 bytes are the two fixed ones and the length,
  // without masking key or payload.
  const struct {
    std::string Bytes;
    std::string Error;
  } cases[] = {
      {EncodeWsFrame(WsOpcode::Binary, std::string(kMaxFrameBytes + 1, 'x'), 1),
       "Nachricht über 1024 Bytes"},
      // Refused from its length alone, before the bytes come.
      {EncodeWsFrame(WsOpcode::Binary, std::string(70'000, 'x'), 1).substr(0, 10),
       "Nachricht über 1024 Bytes"},
      {piece + EncodeWsFrame(WsOpcode::Continuation, "y", 1), "Nachricht über 1024 Bytes"},
      {EncodeWsFrame(WsOpcode::Binary, "x"), "unmaskierter WebSocket-Rahmen"},
      {long_ping, "beschädigter WebSocket-Steuerrahmen"},
      {reserved, "unbekannte Erweiterung im WebSocket-Rahmen"},
      {std::string("\x83\x80\0\0\0\0", 6), "unbekannte Art von WebSocket-Rahmen"},
      {EncodeWsFrame(WsOpcode::Continuation, "x", 1), "Fortsetzung ohne Anfang im WebSocket"},
  };
  for (const auto& c : cases) {
    WsReader reader;
    reader.Feed(c.Bytes);
    while (reader.Next()) {
    }
    // The texts are compared exactly, so a reworded message in the reader must be changed here as
    // well.
    EXPECT_EQ(reader.Error(), c.Error);
    // Nothing is kept once it is refused, whatever comes after.
    reader.Feed(EncodeWsFrame(WsOpcode::Binary, "KJ", 1));
    // The same payload is read without trouble in the test above; here it yields nothing, because
    // a refusal lasts for the reader's whole life.
    EXPECT_FALSE(reader.Next());
    EXPECT_EQ(reader.Buffered(), 0u);
  }
}

}  // namespace
}  // namespace kamrel::platform::net
