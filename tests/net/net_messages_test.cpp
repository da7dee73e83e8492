#include "platform/backends/lockstep/net_messages.h"

#include <gtest/gtest.h>

#include "platform/recording/recorded_game.h"

namespace kamrel::platform::net {
namespace {

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

StampedInput Key(std::int64_t at, std::uint16_t word, std::uint8_t shift = 0) {
  return {at, {.What = MachineInput::Kind::Key, .Word = word, .Shift = shift}};
}

TEST(NetMessages, EveryKindReadsBackTheSame) {
  Inputs inputs{.Number = 7, .HorizonNs = 5'000'000'123, .Received = 300, .First = 12};
  inputs.List = {
      Key(4'000'000'000, 0x1177),
      Key(4'000'000'000, 0x4800, 0x20),
      {4'100'000'000, {.What = MachineInput::Kind::MouseMove, .Col = 79, .Row = 24}},
      {4'100'000'001, {.What = MachineInput::Kind::MouseButton, .Right = true, .Pressed = true}},
      {5'000'000'000, {.What = MachineInput::Kind::Break}}};
  inputs.HashAtNs = 4'000'000'000;
  inputs.Hash = 0xFEDCBA9876543210;
  Salt salt{};
  salt[0] = 1;
  salt[15] = 0xFF;
  Challenge challenge{};
  challenge[3] = 0x80;
  const Message messages[] = {
      Hello{.Version = "1.2", .Build = "abc123", .CodeSalt = salt, .Connection = challenge},
      Refusal{.Why = Refusal::Reason::NewCode, .TriesLeft = 5, .CodeSalt = salt},
      Refusal{.Why = Refusal::Reason::Barred, .CodeSalt = salt},
      Typing{},
      Join{.Version = "1.2", .Build = "abc123"},
      Ping{.Number = 9, .SentNs = 123'456'789'012, .Answer = true},
      Welcome{.DelayNs = 37'000'000,
              .StartNs = 8'123'456'789,
              .RecordingBytes = 1234,
              .OwnPointer = true},
      RecordingPart{.Bytes = std::string(kRecordingPartBytes, 'x')},
      Ready{},
      inputs,
      Inputs{},
      Leave{.Why = Leave::Reason::Closed, .AtNs = 99},
  };
  for (const Message& message : messages) {
    const std::string bytes = EncodeMessage(message);
    std::string error;
    const std::optional<Message> back = DecodeMessage(Span(bytes), error);
    ASSERT_TRUE(back) << message.index() << ": " << error;
    EXPECT_EQ(*back, message) << message.index();
  }
}

// What no honest peer sends is refused with a German reason.
TEST(NetMessages, BadMessagesAreRefused) {
  std::string too_many = EncodeMessage(Inputs{});
  too_many[too_many.size() - 2] = static_cast<char>(kMaxInputsPerMessage + 1);
  const std::string good = EncodeMessage(Leave{});
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"nothing", "", "unbekannte Nachricht"},
      {"an unknown kind", "\x63", "unbekannte Nachricht"},
      {"a cut hello", EncodeMessage(Hello{}).substr(0, 5), "unvollständige Nachricht"},
      {"bytes after the end", good + "x", "Daten nach dem Ende der Nachricht"},
      {"an unknown leave", std::string("\x09\x07\x00", 3), "unbekannter Grund des Abschieds"},
      {"an unknown refusal",
       [] {
         std::string refusal = EncodeMessage(Refusal{});
         refusal[1] = '\x06';
         return refusal;
       }(),
       "unbekannter Grund der Absage"},
      {"too many inputs", too_many, "zu viele Eingaben in einer Nachricht"},
      {"a version too long", EncodeMessage(Join{.Version = std::string(65, 'v')}),
       "unvollständige Nachricht"},
      {"a time past a day", std::string("\x09\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 10),
       "unvollständige Nachricht"},
      {"an unknown mouse button", std::string("\x08\x00\x00\x00\x00\x01\x04\x00\x04\x00", 10),
       "unbekannte Maustaste"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(DecodeMessage(Span(c.bytes), error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(NetMessages, FramesCarryTheirHeadAndAreBoundedInSize) {
  const std::string sealed = SealedFrameHead(1, 1, 0x0102030405060708) + "body";
  std::string error;
  const std::optional<Frame> frame = DecodeFrame(Span(sealed), error);
  ASSERT_TRUE(frame) << error;
  EXPECT_TRUE(frame->Sealed);
  EXPECT_EQ(frame->Slot, 1);
  EXPECT_EQ(frame->Channel, 1);
  EXPECT_EQ(frame->Counter, 0x0102030405060708u);
  EXPECT_EQ(frame->Head.size(), kSealedHeadBytes);
  EXPECT_EQ(frame->Body.size(), 4u);

  const std::string clear = ClearFrameHead() + EncodeMessage(Ready{});
  ASSERT_TRUE(DecodeFrame(Span(clear), error));
  // What shares a socket with ENet's datagrams tells itself apart by its start.
  EXPECT_TRUE(BeginsAsFrame(Span(clear)));
  EXPECT_TRUE(BeginsAsFrame(Span(sealed)));
  EXPECT_FALSE(BeginsAsFrame(Span("K")));
  EXPECT_FALSE(BeginsAsFrame(Span(std::string("\x8f\xff", 2))));  // ENet's own start
  std::string other_protocol = clear;
  other_protocol[2] = kProtocol + 1;
  const struct {
    std::string bytes;
    std::string error;
  } bad[] = {
      {std::string(kMaxFrameBytes + 1, 'K'), "Nachricht über 1024 Bytes"},
      {"HTTP/1.1", "keine Nachricht von KAMREL"},
      {other_protocol, "anderes Protokoll (2 statt 1)"},
      {SealedFrameHead(1, 2, 0), "beschädigter Rahmen"},
      {SealedFrameHead(1, 1, 0).substr(0, 9), "beschädigter Rahmen"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(DecodeFrame(Span(c.bytes), error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// The most inputs a message may hold fit in a frame, however far apart.
TEST(NetMessages, AFullMessageFitsInAFrame) {
  Inputs inputs{.Number = UINT32_MAX,
                .HorizonNs = kRecordingMaxNs,
                .Received = UINT32_MAX,
                .First = UINT32_MAX,
                .HashAtNs = kRecordingMaxNs,
                .Hash = UINT64_MAX};
  for (std::size_t i = 0; i < kMaxInputsPerMessage; ++i) {
    inputs.List.push_back(Key(static_cast<std::int64_t>(i) * (kRecordingMaxNs / 64), 0xFFFF, 0xFF));
  }
  EXPECT_LE(kSealedHeadBytes + EncodeMessage(inputs).size() + 16, kMaxFrameBytes);
}

}  // namespace
}  // namespace kamrel::platform::net
