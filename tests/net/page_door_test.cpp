// The host's page server on loopback, with real sockets, behind the
// host's door with ENet beside it on the same port: the page and the
// German refusals, bad clients (junk, oversized heads, a crowd of idle
// connections, frames before the code, forged and oversized frames, a
// silent socket, a second guest), and a guest speaking WebSocket that
// meets the door and is let in, as the page does. Every wait is bounded.
#include "platform/backends/lockstep/page_door.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>

#include "platform/backends/lockstep/host_door.h"
#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {
namespace {

constexpr std::int64_t kBoundNs = 10'000'000'000;
const ProgramIdentity kUs{"1.2", "abc"};
const std::string kPage = "<!doctype html><title>KAMREL</title>" + std::string(200'000, 'k');

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A port nobody listens on now (the kernel's pick).
// A port free now both for TCP and for UDP, as the door opens both (an
// ENet client of another test may hold the UDP one).
std::uint16_t FreePort() {
  for (;;) {
    const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t size = sizeof(address);
    ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &size);
    const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    const bool both = ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(udp);
    ::close(tcp);
    if (both) return ntohs(address.sin_port);
  }
}

class PageDoorTest : public ::testing::Test {
 protected:
  void OpenDoor(std::string page = kPage, PagePatience patience = {}) {
    std::string error;
    port_ = FreePort();
    door_ = HostDoor::Open(port_, kUs, std::move(page), error, patience);
    ASSERT_TRUE(door_) << error;
  }

  // A client from its own loopback address (each its own, as the door
  // counts connections by address): connected, not blocking.
  // With `receive_buffer`, the client's socket holds no more than that.
  int Connect(int from = 2, int receive_buffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) {
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
    }
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(0x7F000000 | from);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof(own)), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port_);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    EXPECT_TRUE(connected == 0 || errno == EINPROGRESS) << std::strerror(errno);
    pollfd writable{fd, POLLOUT, 0};
    if (connected != 0) ::poll(&writable, 1, 5000);
    return fd;
  }

  void Send(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Lets the door serve, waiting on its descriptor, until `done` or the bound.
  bool Serve(const std::function<bool()>& done) {
    const std::int64_t until = HostMonotonicNs() + kBoundNs;
    while (!done()) {
      if (HostMonotonicNs() > until) return false;
      pollfd wake{door_->WakeFd(), POLLIN, 0};
      ::poll(&wake, 1, 20);
      if (admitted_ != nullptr) {
        while (std::optional<Message> message = admitted_->Receive()) got_.push_back(*message);
      } else if (door_->Service()) {
        measured_ = true;
      }
    }
    return true;
  }

  // What `fd` says until it closes, the door serving meanwhile.
  std::string ReadToEnd(int fd) {
    std::string text;
    bool closed = false;
    Serve([&] {
      char bytes[65536];
      const ssize_t got = ::recv(fd, bytes, sizeof(bytes), 0);
      if (got > 0) text.append(bytes, static_cast<std::size_t>(got));
      closed = got == 0 || (got < 0 && errno != EAGAIN);
      return closed;
    });
    EXPECT_TRUE(closed) << text.substr(0, 200);
    ::close(fd);
    return text;
  }

  // Upgrades `fd` to a WebSocket; false where the door answered otherwise.
  bool Upgrade(int fd, const std::string& extra = "") {
    Send(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                 extra + "\r\n");
    std::string head;
    Serve([&] {
      char byte;
      while (::recv(fd, &byte, 1, 0) == 1) {
        head += byte;
        if (head.ends_with("\r\n\r\n")) return true;
      }
      return false;
    });
    return head.starts_with("HTTP/1.1 101 ") &&
           head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n") != std::string::npos;
  }

  // The next frame the door sends on `fd` (never masked): its opcode and payload.
  // With `until_measured`, nothing once the door has measured its guest.
  // The door's keep-alives are answered as a browser does, unless `pings`.
  std::optional<std::pair<WsOpcode, std::string>> NextFrame(int fd, bool until_measured = false,
                                                            bool pings = false) {
    for (;;) {
      std::optional<std::pair<WsOpcode, std::string>> frame = AnyFrame(fd, until_measured);
      if (pings || !frame || frame->first != WsOpcode::Ping) return frame;
      SendFrame(fd, WsOpcode::Pong, frame->second);
    }
  }
  std::optional<std::pair<WsOpcode, std::string>> AnyFrame(int fd, bool until_measured) {
    std::string& buffer = buffers_[fd];
    std::optional<std::pair<WsOpcode, std::string>> frame;
    bool closed = false;
    Serve([&] {
      char bytes[4096];
      const ssize_t got = ::recv(fd, bytes, sizeof(bytes), 0);
      if (got > 0) buffer.append(bytes, static_cast<std::size_t>(got));
      closed = got == 0;
      if (buffer.size() >= 2) {
        std::size_t length = static_cast<std::uint8_t>(buffer[1]) & 0x7F, head = 2;
        if (length == 126) {
          if (buffer.size() < 4) return closed;
          length = static_cast<std::uint8_t>(buffer[2]) << 8 | static_cast<std::uint8_t>(buffer[3]);
          head = 4;
        }
        if (buffer.size() >= head + length) {
          frame.emplace(static_cast<WsOpcode>(buffer[0] & 0x0F), buffer.substr(head, length));
          buffer.erase(0, head + length);
          return true;
        }
      }
      return closed || (until_measured && measured_);
    });
    return frame;
  }

  void SendFrame(int fd, WsOpcode opcode, const std::string& payload) {
    Send(fd, EncodeWsFrame(opcode, payload, 0x5A5A1234));
  }

  // The door's refusal on `fd`, in the clear, then its close.
  std::optional<Refusal::Reason> Refused(int fd) {
    std::optional<Refusal::Reason> why;
    while (std::optional<std::pair<WsOpcode, std::string>> frame = NextFrame(fd)) {
      if (frame->first == WsOpcode::Close) return why;
      std::string error;
      const std::optional<Frame> clear = DecodeFrame(Bytes(frame->second), error);
      if (!clear || clear->Sealed) continue;
      const std::optional<Message> message = DecodeMessage(clear->Body, error);
      if (const auto* refusal = message ? std::get_if<Refusal>(&*message) : nullptr) {
        why = refusal->Why;
      }
    }
    return std::nullopt;
  }

  const JoinCode& Code() const { return door_->Code(); }
  std::optional<TurnedAway> LastTurnedAway() const { return door_->Meeting().LastTurnedAway(); }
  std::size_t Connections() const { return door_->Pages().Connections(); }

  std::uint16_t port_ = 0;
  std::unique_ptr<HostDoor> door_;
  PeerLink* admitted_ = nullptr;
  bool measured_ = false;
  std::vector<Message> got_;
  std::map<int, std::string> buffers_;
};

TEST_F(PageDoorTest, ServesOnlyThePageAndSaysWhyNotInGerman) {
  OpenDoor();
  const struct {
    std::string Request;
    std::string Status;
    std::string Body;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", kPage + std::string(kHostMark)},
      {"GET /?mono HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", kPage + std::string(kHostMark)},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
       "Hier gibt es nur KAMREL, unter /.\n"},
      {"GET /../../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found",
       "Hier gibt es nur KAMREL, unter /.\n"},
      {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
       "Hier wird nur gelesen (GET /).\n"},
      {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", "HTTP/1.1 400 Bad Request",
       "Unverständliche Anfrage.\n"},
      {"GET / HTTP/1.1\r\nCookie: " + std::string(9000, 'c') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "Die Anfrage ist zu groß.\n"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://anderswo.example\r\n"
       "Upgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "HTTP/1.1 403 Forbidden", "Nur die Seite dieses Gastgebers darf mitspielen.\n"},
  };
  int from = 10;
  for (const auto& c : cases) {
    const int fd = Connect(from++);
    Send(fd, c.Request);
    const std::string answer = ReadToEnd(fd);
    EXPECT_TRUE(answer.starts_with(c.Status + "\r\n")) << answer.substr(0, 80);
    const std::size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(answer.substr(body + 4), c.Body) << c.Status;
  }
  EXPECT_TRUE(Serve([&] { return Connections() == 0; }));
}

TEST_F(PageDoorTest, WithoutAPageTheRootIsAGermanNotFound) {
  OpenDoor("");
  const int fd = Connect();
  Send(fd, "GET / HTTP/1.1\r\n\r\n");
  const std::string answer = ReadToEnd(fd);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_TRUE(answer.ends_with("\r\n\r\nDieses KAMREL hat keine Seite für den Browser.\n"));
  // The host's box names only the way for a guest's own program.
  EXPECT_EQ(door_->State().PageAddress, "");
}

TEST_F(PageDoorTest, ACrowdOfIdleConnectionsIsBoundedAndTheIdleAreClosed) {
  OpenDoor(kPage, {.HeadNs = 300'000'000, .SilentNs = 300'000'000});
  // One address holds a few places at most: another is still served.
  std::vector<int> crowd;
  for (int i = 0; i < 10; ++i) crowd.push_back(Connect(99));
  ASSERT_TRUE(Serve([&] { return door_->Pages().Refused() >= 10 - PageDoor::kMaxPerAddress; }));
  EXPECT_EQ(Connections(), PageDoor::kMaxPerAddress);
  const int other = Connect(98);
  Send(other, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(ReadToEnd(other).starts_with("HTTP/1.1 200 OK\r\n"));
  // 400 connections from 100 addresses, left idle; each address may come
  // a few times a second, and no more than kMaxConnections are kept at once.
  const std::size_t refused = door_->Pages().Refused();
  for (int i = 0; i < 400; ++i) {
    crowd.push_back(Connect(100 + i % 100));
    // (the door takes them as they come, as it would from its wait)
    if (i % 20 == 19) door_->Service();
  }
  ASSERT_TRUE(
      Serve([&] { return door_->Pages().Refused() >= refused + 400 - PageDoor::kMaxConnections; }));
  EXPECT_EQ(Connections(), PageDoor::kMaxConnections);
  // The idle are closed after their patience, and the door serves again.
  ASSERT_TRUE(Serve([&] { return Connections() == 0; }));
  for (const int fd : crowd) ::close(fd);
  const int fd = Connect(250);
  Send(fd, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(ReadToEnd(fd).starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST_F(PageDoorTest, WhatProvesNothingIsDroppedAndForgedOversizedOrSilentSocketsAreSentAway) {
  OpenDoor(kPage, {.SilentNs = 500'000'000});
  // Before the code: junk, a message in the clear, text. Nothing anybody
  // could not have sent: the socket stays, and answers its keep-alives.
  const int fd = Connect(19);
  ASSERT_TRUE(Upgrade(fd));
  ASSERT_TRUE(NextFrame(fd));
  SendFrame(fd, WsOpcode::Binary, ClearFrameHead() + EncodeMessage(Ready{}));
  SendFrame(fd, WsOpcode::Binary, "GET / HTTP/1.1");
  SendFrame(fd, WsOpcode::Text, "hallo");
  for (int i = 0; i < 3; ++i) {
    const std::optional<std::pair<WsOpcode, std::string>> asked = NextFrame(fd, false, true);
    ASSERT_TRUE(asked);
    ASSERT_EQ(asked->first, WsOpcode::Ping);
    SendFrame(fd, WsOpcode::Pong, asked->second);
  }
  EXPECT_EQ(Connections(), 1u);
  EXPECT_FALSE(LastTurnedAway());

  const struct {
    std::function<std::string(const Hello&)> Frame;
    TurnedAway Why;
  } cases[] = {
      // Sealed in the host's own name with the key of the code and the connection.
      {[&](const Hello& hello) {
         return Sealer(ConnectionKey(door_->Meeting().Code().Key(), hello.Connection), 0)
             .Seal(kOrderedChannel, EncodeMessage(Ready{}));
       },
       TurnedAway::Forged},
      {[](const Hello&) { return std::string(kMaxFrameBytes + 1, 'x'); }, TurnedAway::Garbled},
  };
  int from = 20;
  for (const auto& c : cases) {
    const int socket = Connect(from++);
    ASSERT_TRUE(Upgrade(socket));
    const std::optional<std::pair<WsOpcode, std::string>> greeting = NextFrame(socket);
    ASSERT_TRUE(greeting);
    std::string error;
    const Hello hello =
        std::get<Hello>(*DecodeMessage(DecodeFrame(Bytes(greeting->second), error)->Body, error));
    SendFrame(socket, WsOpcode::Binary, c.Frame(hello));
    Refused(socket);
    ::close(socket);
    EXPECT_EQ(LastTurnedAway(), c.Why);
  }
  EXPECT_EQ(door_->State().TurnedAway, TurnedAway::Garbled);

  // The first socket, silent from now on, is let go after its patience.
  ASSERT_TRUE(Serve([&] {
    char byte;
    return ::recv(fd, &byte, 1, 0) == 0;
  }));
  ::close(fd);
  EXPECT_TRUE(Serve([&] { return Connections() == 0; }));
}

// Once in, the page goes by closing: that alone is its hang-up; after its
// own last word (its Leave, as at the game's end) the close is no news.
// The host ends the game while its last messages are still on their way
// (here: held back by a guest that reads slowly) and the guest's last
// beats unread: they reach the guest all the same, and the connection
// ends as TCP ends, not with a reset, which drops what is under way.
TEST_F(PageDoorTest, TheHostsLastWordsReachItsGuestBeforeTheConnectionEnds) {
  OpenDoor();
  GuestMeeting guest(kUs);
  const int fd = Connect(40, 2048);
  ASSERT_TRUE(Upgrade(fd));
  std::optional<std::pair<WsOpcode, std::string>> frame = NextFrame(fd);
  ASSERT_TRUE(frame);
  std::string error;
  ASSERT_TRUE(guest.Greeted(Bytes(frame->second), "127.0.0.1", error)) << error;
  OutFrame join;
  ASSERT_TRUE(guest.Try(Code(), join, error));
  SendFrame(fd, WsOpcode::Binary, join.Bytes);
  std::vector<OutFrame> back;
  while (std::optional<std::pair<WsOpcode, std::string>> ping = NextFrame(fd, true)) {
    ASSERT_EQ(guest.Take(Bytes(ping->second), true, back, error), GuestMeeting::Answer::Pending)
        << error;
    for (const OutFrame& pong : std::exchange(back, {})) {
      SendFrame(fd, WsOpcode::Binary, pong.Bytes);
    }
  }
  ASSERT_TRUE(measured_);
  admitted_ = &door_->Admit(Welcome{.DelayNs = door_->DelayNs()}, "");
  GuestMeeting::Answer answer = GuestMeeting::Answer::Pending;
  while (answer == GuestMeeting::Answer::Pending) {
    frame = NextFrame(fd);
    ASSERT_TRUE(frame);
    answer = guest.Take(Bytes(frame->second), true, back, error);
  }
  ASSERT_EQ(answer, GuestMeeting::Answer::Welcome) << error;

  // The guest's beats, which the host, ending, never reads; then it has
  // nothing more to say.
  for (int beat = 0; beat < 20; ++beat) {
    SendFrame(fd, WsOpcode::Binary, guest.Link().Seal(Ping{}).Bytes);
  }
  ::shutdown(fd, SHUT_WR);
  for (int beat = 0; beat < 100; ++beat) admitted_->Send(Ping{});
  admitted_->Send(Leave{.Why = Leave::Reason::Ended, .AtNs = 7});
  admitted_->Close();
  door_.reset();

  std::string rest;
  ssize_t got = 0;
  char bytes[4096];
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 5000), 1);
    got = ::recv(fd, bytes, sizeof(bytes), 0);
    if (got <= 0) break;
    rest.append(bytes, static_cast<std::size_t>(got));
  }
  EXPECT_EQ(got, 0) << std::strerror(errno);
  // The door's frames, the last message among them.
  std::optional<Message> leave;
  for (std::size_t at = 0; at + 2 <= rest.size();) {
    std::size_t length = static_cast<std::uint8_t>(rest[at + 1]) & 0x7F, head = 2;
    if (length == 126) {
      length =
          static_cast<std::uint8_t>(rest[at + 2]) << 8 | static_cast<std::uint8_t>(rest[at + 3]);
      head = 4;
    }
    if ((rest[at] & 0x0F) == static_cast<int>(WsOpcode::Binary)) {
      guest.Link().Take(Bytes(rest.substr(at + head, length)));
      while (std::optional<Message> message = guest.Link().Next()) leave = message;
    }
    at += head + length;
  }
  ASSERT_TRUE(leave) << guest.Link().Failure();
  ASSERT_TRUE(std::holds_alternative<Leave>(*leave));
  EXPECT_EQ(std::get<Leave>(*leave).AtNs, 7);
  ::close(fd);
}

class PageGuestGoes : public PageDoorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PageGuestGoes, AGuestMeetsTheDoorIsLetInAndTheOthersAreToldTheGameIsTaken) {
  const bool says_its_end = GetParam();
  OpenDoor();
  GuestMeeting guest(kUs);
  const int fd = Connect(30);
  ASSERT_TRUE(Upgrade(fd, "Origin: http://127.0.0.1:" + std::to_string(port_) + "\r\n"));
  std::optional<std::pair<WsOpcode, std::string>> frame = NextFrame(fd);
  ASSERT_TRUE(frame);
  std::string error;
  ASSERT_TRUE(guest.Greeted(Bytes(frame->second), "127.0.0.1", error)) << error;
  SendFrame(fd, WsOpcode::Binary, GuestMeeting::TypingFrame().Bytes);
  ASSERT_TRUE(Serve([&] { return door_->Meeting().Typing() == 1; }));

  // Another at the door meanwhile.
  GuestMeeting second(kUs);
  const int other = Connect(31);
  ASSERT_TRUE(Upgrade(other));
  frame = NextFrame(other);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(second.Greeted(Bytes(frame->second), "127.0.0.1", error)) << error;

  // A wrong code first: told so, and the connection stays.
  OutFrame join;
  const JoinCode wrong = *JoinCode::Parse(Code().Digits() == "123123123123123" ? "321321321321321"
                                                                               : "123123123123123");
  ASSERT_TRUE(guest.Try(wrong, join, error));
  SendFrame(fd, WsOpcode::Binary, join.Bytes);
  std::vector<OutFrame> back;
  frame = NextFrame(fd);
  ASSERT_TRUE(frame);
  EXPECT_EQ(guest.Take(Bytes(frame->second), true, back, error), GuestMeeting::Answer::WrongCode);

  // The right one: the pings are answered until the door has measured.
  ASSERT_TRUE(guest.Try(Code(), join, error));
  SendFrame(fd, WsOpcode::Binary, join.Bytes);
  frame = NextFrame(fd);
  ASSERT_TRUE(frame);
  ASSERT_EQ(guest.Take(Bytes(frame->second), true, back, error), GuestMeeting::Answer::Pending);
  // The other proves the code too, too late: it is the second guest.
  ASSERT_TRUE(second.Try(Code(), join, error));
  SendFrame(other, WsOpcode::Binary, join.Bytes);
  EXPECT_EQ(Refused(other), Refusal::Reason::Taken);
  EXPECT_EQ(LastTurnedAway(), TurnedAway::Second);
  ::close(other);
  for (const OutFrame& pong : std::exchange(back, {})) SendFrame(fd, WsOpcode::Binary, pong.Bytes);
  while (std::optional<std::pair<WsOpcode, std::string>> ping = NextFrame(fd, true)) {
    ASSERT_EQ(guest.Take(Bytes(ping->second), true, back, error), GuestMeeting::Answer::Pending)
        << error;
    for (const OutFrame& pong : std::exchange(back, {})) {
      SendFrame(fd, WsOpcode::Binary, pong.Bytes);
    }
  }
  ASSERT_TRUE(measured_);
  EXPECT_GE(door_->DelayNs(), kMinimumDelayNs);

  const std::string recording(2000, 'r');
  admitted_ = &door_->Admit(
      Welcome{.DelayNs = door_->DelayNs(), .RecordingBytes = static_cast<std::uint32_t>(2000)},
      recording);
  GuestMeeting::Answer answer = GuestMeeting::Answer::Pending;
  while (answer == GuestMeeting::Answer::Pending) {
    frame = NextFrame(fd);
    ASSERT_TRUE(frame);
    answer = guest.Take(Bytes(frame->second), true, back, error);
  }
  ASSERT_EQ(answer, GuestMeeting::Answer::Welcome) << error;
  EXPECT_EQ(guest.Recording(), recording);

  // Now the link, both ways, sealed; a message played back is dropped.
  const OutFrame ready = guest.Link().Seal(Ready{});
  SendFrame(fd, WsOpcode::Binary, ready.Bytes);
  SendFrame(fd, WsOpcode::Binary, ready.Bytes);
  ASSERT_TRUE(Serve([&] { return admitted_->Dropped() == 1; }));
  EXPECT_EQ(std::count_if(got_.begin(), got_.end(),
                          [](const Message& m) { return std::holds_alternative<Ready>(m); }),
            1);
  EXPECT_EQ(admitted_->Failure(), "");
  admitted_->Send(Leave{.Why = Leave::Reason::Ended, .AtNs = 5});
  frame = NextFrame(fd);
  ASSERT_TRUE(frame);
  guest.Link().Take(Bytes(frame->second));
  const std::optional<Message> leave = guest.Link().Next();
  ASSERT_TRUE(leave) << guest.Link().Failure();
  EXPECT_EQ(std::get<Leave>(*leave).AtNs, 5);

  // Whoever comes now, by either way, hears that the game is taken, and
  // the page is still served.
  const int late = Connect(33);
  ASSERT_TRUE(Upgrade(late));
  EXPECT_EQ(Refused(late), Refusal::Reason::Taken);
  const int reader = Connect(32);
  Send(reader, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(ReadToEnd(reader).starts_with("HTTP/1.1 200 OK\r\n"));

  const auto left = [&](Leave::Reason why) {
    return std::any_of(got_.begin(), got_.end(), [&](const Message& m) {
      return std::holds_alternative<Leave>(m) && std::get<Leave>(m).Why == why;
    });
  };
  if (says_its_end) {
    SendFrame(fd, WsOpcode::Binary, guest.Link().Seal(Leave{.Why = Leave::Reason::Ended}).Bytes);
  }
  SendFrame(fd, WsOpcode::Close, std::string("\x03\xe9", 2));
  if (says_its_end) {
    // The door's answer to the close comes once it has seen it.
    while ((frame = NextFrame(fd)) && frame->first != WsOpcode::Close) {
    }
    while (std::optional<Message> message = admitted_->Receive()) got_.push_back(*message);
    EXPECT_TRUE(left(Leave::Reason::Ended));
    EXPECT_FALSE(left(Leave::Reason::Closed));
  } else {
    ASSERT_TRUE(Serve([&] { return left(Leave::Reason::Closed); }));
  }
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(ClosingAlone, PageGuestGoes, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(AfterItsLeave, PageGuestGoes, ::testing::Values(true));

}  // namespace
}  // namespace kamrel::platform::net
