// Guests that do not play by the rules, against the real host in a real
// terminal: each is refused with its German reason, and the host's table
// stays as it was.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "game/command_line.h"
#include "platform/backends/lockstep/enet_door.h"
#include "platform/backends/lockstep/enet_endpoint.h"
#include "platform/backends/lockstep/enet_guest.h"
#include "platform/backends/lockstep/net_messages.h"
#include "platform/backends/lockstep/session_keys.h"
#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform::net {
namespace {

using platform::testing::ReadFile;
using platform::testing::ScratchDirectory;
using platform::testing::TmuxSession;
using platform::testing::WaitUntil;
using namespace std::chrono_literals;

const std::string kGame = KAMREL_GAME_BINARY;
const std::string kTable(560, '\0');

// ENet's protocol numbers, of several enumerations, as the bits they are.
template <typename Enum>
constexpr enet_uint16 Bits(Enum value) {
  return static_cast<enet_uint16>(value);
}

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A guest made by hand from the protocol's pieces, so that it can say what
// the program's own guest never says.
class HandMadeGuest final : private EnetEndpoint::Listener {
 public:
  explicit HandMadeGuest(std::uint16_t port) {
    std::string error;
    endpoint_ = EnetEndpoint::Dial("127.0.0.1", port, error);
    if (!endpoint_) return;
    peer_ = endpoint_->Dialled();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!connected_ && std::chrono::steady_clock::now() < until) endpoint_->Serve(*this, 10);
    if (const std::optional<Message> hello = Next();
        hello && std::holds_alternative<Hello>(*hello)) {
      greeting_ = std::get<Hello>(*hello);
    }
  }
  ~HandMadeGuest() {
    if (endpoint_) endpoint_->Drop(peer_);
  }

  const Hello& Greeting() const { return greeting_; }
  bool Connected() const { return connected_ && !greeting_.Version.empty(); }
  ENetPeer* Peer() const { return peer_; }

  // Seals with the key of `code` from now on, in the name of `slot`.
  void UseCode(const std::string& digits, std::uint8_t slot = 1) {
    SessionKey code_key;
    DeriveKey(*JoinCode::Parse(digits), greeting_.CodeSalt, code_key);
    const SessionKey key = ConnectionKey(code_key, greeting_.Connection);
    sealer_.emplace(key, slot);
    opener_.emplace(key, 0);
  }
  std::string Seal(const Message& message, std::uint8_t channel = kOrderedChannel) {
    return SealBytes(EncodeMessage(message), channel);
  }
  std::string SealBytes(const std::string& bytes, std::uint8_t channel = kOrderedChannel) {
    return sealer_->Seal(channel, bytes);
  }
  void SendFrame(const std::string& frame, std::uint8_t channel = kOrderedChannel) {
    if (channel == kOrderedChannel) {
      endpoint_->SendOrdered(peer_, frame);
    } else {
      endpoint_->SendLossy(peer_, frame);
    }
  }
  void Send(const Message& message) {
    const std::uint8_t channel =
        std::holds_alternative<Inputs>(message) || std::holds_alternative<Ping>(message)
            ? kLossyChannel
            : kOrderedChannel;
    SendFrame(Seal(message, channel), channel);
  }
  void SendClear(const Message& message) {
    endpoint_->SendOrdered(peer_, ClearFrameHead() + EncodeMessage(message));
  }
  // Any bytes as a datagram of this guest's own address and port.
  void SendDatagram(const std::string& bytes) { endpoint_->SendLossy(peer_, bytes); }
  // `bytes` as ENet carries an unsequenced packet of this connection, but
  // numbered `raise` beyond what it has sent: ENet takes such a datagram
  // from anyone who knows the connection's numbers.
  void SendAsEnetUnsequenced(const std::string& bytes, std::uint16_t raise) {
    std::string datagram(sizeof(enet_uint16) + sizeof(ENetProtocolSendUnsequenced), '\0');
    const enet_uint16 peer_id = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(
        peer_->outgoingPeerID | (peer_->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT)));
    std::memcpy(datagram.data(), &peer_id, sizeof(peer_id));
    ENetProtocolSendUnsequenced command{};
    command.header.command =
        Bits(ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED) | Bits(ENET_PROTOCOL_COMMAND_FLAG_UNSEQUENCED);
    command.header.channelID = kLossyChannel;
    command.unsequencedGroup =
        ENET_HOST_TO_NET_16(static_cast<enet_uint16>(peer_->outgoingUnsequencedGroup + raise));
    command.dataLength = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(bytes.size()));
    std::memcpy(datagram.data() + sizeof(peer_id), &command, sizeof(command));
    SendDatagram(datagram + bytes);
  }
  // The next message from the host, clear or sealed; nothing after `wait`.
  std::optional<Message> Next(std::chrono::milliseconds wait = 5s) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      while (!came_.empty()) {
        const std::string bytes = std::move(came_.front());
        came_.pop_front();
        std::string error;
        const std::optional<Frame> frame = DecodeFrame(Span(bytes), error);
        if (!frame) continue;
        if (!frame->Sealed) return DecodeMessage(frame->Body, error);
        if (!opener_) continue;
        const Opening opening = opener_->Open(*frame, *sealer_);
        if (opening.What == Proof::Opened) return DecodeMessage(Span(opening.Message), error);
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      endpoint_->Serve(*this, 10);
    }
  }
  // Through the pings to the welcome and the host's recording; then ready.
  std::optional<Welcome> Enter() {
    std::optional<Welcome> welcome;
    std::size_t recording = 0;
    while (const std::optional<Message> message = Next()) {
      if (const auto* ping = std::get_if<Ping>(&*message)) {
        Ping pong = *ping;
        pong.Answer = true;
        Send(pong);
      } else if (const auto* w = std::get_if<Welcome>(&*message)) {
        welcome = *w;
      } else if (const auto* part = std::get_if<RecordingPart>(&*message)) {
        recording += part->Bytes.size();
      }
      if (welcome && recording == welcome->RecordingBytes) {
        Send(Ready{});
        return welcome;
      }
    }
    return std::nullopt;
  }

 private:
  void Connected(ENetPeer*) override { connected_ = true; }
  void Disconnected(ENetPeer*) override {}
  void Received(ENetPeer*, bool, std::span<const std::uint8_t> bytes) override {
    came_.emplace_back(bytes.begin(), bytes.end());
  }

  std::unique_ptr<EnetEndpoint> endpoint_;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
  std::deque<std::string> came_;
  Hello greeting_;
  std::optional<Sealer> sealer_;
  std::optional<Opener> opener_;
};

// A stranger that knocks with the first datagram of an ENet client, a
// CONNECT, from a socket of its own, and never finishes the handshake.
class Knocker {
 public:
  explicit Knocker(const char* address) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in self{};
    self.sin_family = AF_INET;
    inet_pton(AF_INET, address, &self.sin_addr);
    bind(fd_, reinterpret_cast<const sockaddr*>(&self), sizeof(self));
  }
  ~Knocker() { close(fd_); }
  Knocker(const Knocker&) = delete;
  Knocker& operator=(const Knocker&) = delete;

  void Knock(std::uint16_t port, std::uint32_t connect_id) const {
    struct {
      ENetProtocolHeader header;
      ENetProtocolConnect connect;
    } __attribute__((packed)) datagram{};
    datagram.header.peerID = ENET_HOST_TO_NET_16(Bits(ENET_PROTOCOL_MAXIMUM_PEER_ID) |
                                                 Bits(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME));
    datagram.connect.header.command =
        Bits(ENET_PROTOCOL_COMMAND_CONNECT) | Bits(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
    datagram.connect.header.channelID = 0xFF;
    datagram.connect.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
    datagram.connect.incomingSessionID = 0xFF;
    datagram.connect.outgoingSessionID = 0xFF;
    datagram.connect.mtu = ENET_HOST_TO_NET_32(ENET_HOST_DEFAULT_MTU);
    datagram.connect.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
    datagram.connect.channelCount = ENET_HOST_TO_NET_32(2);
    datagram.connect.packetThrottleInterval =
        ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
    datagram.connect.packetThrottleAcceleration =
        ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
    datagram.connect.packetThrottleDeceleration =
        ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_DECELERATION);
    datagram.connect.connectID = connect_id;
    SendTo(port, &datagram, sizeof(datagram));
  }
  void SendTo(std::uint16_t port, const void* bytes, std::size_t size) const {
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &host.sin_addr);
    sendto(fd_, bytes, size, 0, reinterpret_cast<const sockaddr*>(&host), sizeof(host));
  }
  // Whether the host has answered since the last look.
  bool Answered(std::chrono::milliseconds wait) const {
    bool answered = false;
    pollfd readable{.fd = fd_, .events = POLLIN, .revents = 0};
    while (poll(&readable, 1, answered ? 0 : static_cast<int>(wait.count())) > 0) {
      char ignored[4096];
      answered |= recv(fd_, ignored, sizeof(ignored), 0) > 0;
    }
    return answered;
  }

 private:
  int fd_;
};

class BadPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
    dir.Put("KAMSCORE.DAT", kTable);
    host.emplace(80, 25,
                 "cd " + dir.Path() + " && KAMREL_NET_FIGURES=figures TERM=xterm-256color " +
                     kGame + " --host " + std::to_string(port) +
                     " 2>err; echo $? > code; sleep 60");
    ASSERT_TRUE(host->WaitFor("Weiter mit Tastendruck"));
    host->SendKeys({"Enter"});
    ASSERT_TRUE(host->WaitFor("und gibt diesen Code ein:"));
  }
  std::string Code() const {
    const std::string shown = host->Capture();
    const std::size_t at = shown.find("Code ein:");
    const std::size_t line = shown.find('\n', at) + 1;
    std::string digits;
    for (std::size_t i = line; i < shown.size() && shown[i] != '\n'; ++i) {
      if (shown[i] >= '0' && shown[i] <= '9') digits += shown[i];
    }
    return digits.substr(0, JoinCode::kDigits);
  }
  // A hand-made guest that knows the code, through the door.
  std::optional<Welcome> EnterAs(HandMadeGuest& guest) {
    if (!guest.Connected()) return std::nullopt;
    guest.UseCode(Code());
    guest.Send(Join{.Version = us.Version, .Build = us.Build});
    return guest.Enter();
  }
  // The host's program ended with `line` on standard error, its table untouched.
  void ExpectRefused(const std::string& line) {
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir.File("code")).empty(); }, 10s));
    EXPECT_EQ(ReadFile(dir.File("code")), "1\n");
    EXPECT_EQ(ReadFile(dir.File("err")), line);
    EXPECT_EQ(ReadFile(dir.File("KAMSCORE.DAT")), kTable);
  }
  static std::string Reason(const std::string& what) {
    return "kamrel: Der Mitspieler hat Unzulässiges gesendet (" + what + ").\n";
  }

  struct Dir : platform::testing::ScratchDirectory {
    void Put(const std::string& name, const std::string& bytes) const {
      std::FILE* file = std::fopen(File(name).c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
  } dir;
  const std::uint16_t port = static_cast<std::uint16_t>(20'000 + (getpid() + 7) % 30'000);
  std::optional<TmuxSession> host;
  std::string error_;
  const ProgramIdentity us{std::string(game::ProgramVersion()), std::string(game::BuildId())};
};

// Five wrong codes make a new one; the host goes on waiting.
TEST_F(BadPeers, WrongCodesAreRefusedAndTheFifthMakesANewCode) {
  const std::string first = Code();
  std::string wrong = first;
  wrong[0] = wrong[0] == '9' ? '0' : static_cast<char>(wrong[0] + 1);
  std::unique_ptr<EnetGuest> guest = EnetGuest::Connect("127.0.0.1", port, us, error_);
  ASSERT_TRUE(guest) << error_;
  for (int left = 4; left >= 1; --left) {
    EXPECT_EQ(guest->TryCode(*JoinCode::Parse(wrong), error_), EnetGuest::Answer::WrongCode);
    EXPECT_EQ(error_, "falscher Code; noch " + std::to_string(left) + " Versuche");
  }
  EXPECT_EQ(guest->TryCode(*JoinCode::Parse(wrong), error_), EnetGuest::Answer::NewCode);
  EXPECT_EQ(error_, "falscher Code; der Gastgeber zeigt jetzt einen neuen");
  ASSERT_TRUE(host->WaitFor("Abgewiesen: fünfmal ein falscher Code: der Code ist neu"));
  EXPECT_NE(Code(), first);
  // The old code no longer opens the door; the new one does.
  EXPECT_EQ(guest->TryCode(*JoinCode::Parse(first), error_), EnetGuest::Answer::WrongCode);
  EXPECT_EQ(guest->TryCode(*JoinCode::Parse(Code()), error_), EnetGuest::Answer::Welcome) << error_;
}

// Another version or build: refused on either side with both named.
TEST_F(BadPeers, AnotherBuildIsRefused) {
  const ProgramIdentity other{us.Version, "anderer-bau"};
  EXPECT_FALSE(EnetGuest::Connect("127.0.0.1", port, other, error_));
  EXPECT_EQ(error_, "der Gastgeber spielt KAMREL " + us.Version + " (Bau " + us.Build +
                        "), hier läuft KAMREL " + us.Version + " (Bau anderer-bau)");
  // A guest that says so only once it knows the code.
  HandMadeGuest liar(port);
  ASSERT_TRUE(liar.Connected());
  liar.UseCode(Code());
  liar.Send(Join{.Version = us.Version, .Build = "anderer-bau"});
  const std::optional<Message> answer = liar.Next();
  ASSERT_TRUE(answer && std::holds_alternative<Refusal>(*answer));
  EXPECT_EQ(std::get<Refusal>(*answer).Why, Refusal::Reason::Version);
  EXPECT_TRUE(host->WaitFor("Abgewiesen: ein anderes KAMREL"));
  EXPECT_EQ(ReadFile(dir.File("KAMSCORE.DAT")), kTable);
}

// Two guests may type the code at once; the first that knows it is let
// in, and every other is told that the game is taken.
TEST_F(BadPeers, TheFirstGuestThatKnowsTheCodeIsLetInAndTheOthersAreToldSo) {
  const std::string code = Code();
  std::unique_ptr<EnetGuest> first = EnetGuest::Connect("127.0.0.1", port, us, error_);
  ASSERT_TRUE(first) << error_;
  std::unique_ptr<EnetGuest> second = EnetGuest::Connect("127.0.0.1", port, us, error_);
  ASSERT_TRUE(second) << error_;
  EXPECT_TRUE(host->WaitFor("2 Gäste sind da und geben den Code ein."));
  ASSERT_EQ(first->TryCode(*JoinCode::Parse(code), error_), EnetGuest::Answer::Welcome) << error_;
  EXPECT_EQ(second->TryCode(*JoinCode::Parse(code), error_), EnetGuest::Answer::Refused);
  EXPECT_EQ(error_, "beim Gastgeber spielt schon jemand mit");
  EXPECT_FALSE(EnetGuest::Connect("127.0.0.1", port, us, error_));
  EXPECT_EQ(error_,
            "beim Gastgeber auf 127.0.0.1:" + std::to_string(port) + " spielt schon jemand mit");
}

// Strangers knocking at the door from many ports, and junk, while a real
// guest joins: the guest gets in.
TEST_F(BadPeers, StrangersKnockingDoNotKeepTheGuestOut) {
  std::vector<std::unique_ptr<Knocker>> strangers;
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
    for (int i = 0; i < 4; ++i) strangers.push_back(std::make_unique<Knocker>(address));
  }
  std::atomic<bool> knocking = true;
  std::thread knocks([&] {
    std::mt19937 random(7);
    const std::string junk(5'000, 'j');
    while (knocking) {
      for (const auto& stranger : strangers) stranger->Knock(port, random());
      strangers.front()->SendTo(port, junk.data(), junk.size());
      strangers.back()->SendTo(port, "KJ", 2);
      std::this_thread::sleep_for(50ms);
    }
  });
  const std::string code = Code();
  std::unique_ptr<EnetGuest> guest = EnetGuest::Connect("127.0.0.1", port, us, error_);
  EXPECT_TRUE(guest) << error_;
  if (guest) {
    EXPECT_EQ(guest->TryCode(*JoinCode::Parse(code), error_), EnetGuest::Answer::Welcome) << error_;
  }
  knocking = false;
  knocks.join();
  EXPECT_EQ(ReadFile(dir.File("err")), "");
}

// One address has three places; one that does not finish ENet's handshake
// gives its place back within seconds.
TEST_F(BadPeers, AnAddressHasAFewPlacesAndAHalfOpenOneIsGivenBack) {
  std::vector<std::unique_ptr<Knocker>> strangers;
  for (int i = 0; i < 4; ++i) strangers.push_back(std::make_unique<Knocker>("127.0.0.2"));
  for (int i = 0; i < 3; ++i) {
    strangers[i]->Knock(port, 100 + i);
    EXPECT_TRUE(strangers[i]->Answered(2s)) << i;
  }
  strangers[3]->Knock(port, 103);
  EXPECT_FALSE(strangers[3]->Answered(500ms));
  std::uint32_t connect_id = 104;
  EXPECT_TRUE(WaitUntil(
      [&] {
        strangers[3]->Knock(port, connect_id++);
        return strangers[3]->Answered(200ms);
      },
      8s));
}

// A guest that seals in the host's name is turned away at the door.
TEST_F(BadPeers, AForgedSlotIsTurnedAway) {
  HandMadeGuest forger(port);
  ASSERT_TRUE(forger.Connected());
  forger.UseCode(Code(), 0);
  forger.Send(Join{.Version = us.Version, .Build = us.Build});
  EXPECT_TRUE(host->WaitFor("Abgewiesen: eine gefälschte Nachricht"));
  EXPECT_EQ(ReadFile(dir.File("KAMSCORE.DAT")), kTable);
}

// In play: what does not open under the seal, or opened before, proves
// nothing about the guest, whoever sent it with the guest's address. It is
// dropped and counted, and the session plays on.
TEST_F(BadPeers, WhatProvesNothingIsDroppedAndTheSessionPlaysOn) {
  HandMadeGuest guest(port);
  const std::optional<Welcome> welcome = EnterAs(guest);
  ASSERT_TRUE(welcome);
  const std::int64_t at = welcome->StartNs + welcome->DelayNs;
  const std::string played = guest.Seal(Inputs{.Number = 1, .HorizonNs = at - 1}, kLossyChannel);
  guest.SendFrame(played, kLossyChannel);
  std::string flipped = guest.Seal(Inputs{.Number = 2, .HorizonNs = at - 1}, kLossyChannel);
  flipped.back() ^= 0x01;
  std::string renamed = guest.Seal(Inputs{.Number = 3, .HorizonNs = at - 1}, kLossyChannel);
  renamed[4] = 0;  // the slot: the host's
  std::string other_protocol = played;
  other_protocol[2] = 'A';
  const struct {
    std::string Bytes;
    bool AsEnetPacket;  // through ENet's ordered channel rather than as a datagram
  } junk[] = {
      {played, false},                                     // played back
      {flipped, false},                                    // a bit flipped on the way
      {renamed, false},                                    // in the host's name
      {other_protocol, false},                             // "anderes Protokoll (65 statt 1)"
      {"zwanzig beliebige Bytes", true},                   // "keine Nachricht von KAMREL"
      {ClearFrameHead() + EncodeMessage(Ready{}), false},  // not sealed
      {guest.Seal(RecordingPart{.Bytes = std::string(900, 'x')}) + std::string(200, 'x'), false},
  };
  for (const auto& frame : junk) {
    if (frame.AsEnetPacket) {
      guest.SendFrame(frame.Bytes, kOrderedChannel);
    } else {
      guest.SendDatagram(frame.Bytes);
    }
  }
  // Played back once more as ENet carries unsequenced packets, numbered
  // far ahead: ENet takes it, and moves its window for the guest's.
  guest.SendAsEnetUnsequenced(played, 5'000);
  const std::size_t dropped = std::size(junk) + 1;

  // The guest's next input comes through, and the host acknowledges it.
  guest.Send(Inputs{.Number = 4,
                    .HorizonNs = at,
                    .List = {{at, {.What = MachineInput::Kind::Key, .Word = 'w'}}}});
  bool acknowledged = false;
  ASSERT_TRUE(WaitUntil([&] {
    while (const std::optional<Message> message = guest.Next(10ms)) {
      if (const auto* inputs = std::get_if<Inputs>(&*message))
        acknowledged |= inputs->Received == 1;
    }
    return acknowledged;
  }));
  guest.Send(Leave{.Why = Leave::Reason::Closed});
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir.File("code")).empty(); }, 10s));
  EXPECT_EQ(ReadFile(dir.File("err")), "kamrel: Der Mitspieler hat das Spiel verlassen.\n");
  EXPECT_NE(ReadFile(dir.File("figures")).find(" dropped " + std::to_string(dropped) + "\n"),
            std::string::npos)
      << ReadFile(dir.File("figures"));
}

// In play: more inputs than a player types, sealed by the guest.
TEST_F(BadPeers, AFloodEndsTheSession) {
  HandMadeGuest guest(port);
  const std::optional<Welcome> welcome = EnterAs(guest);
  ASSERT_TRUE(welcome);
  const std::int64_t at = welcome->StartNs + welcome->DelayNs;
  for (std::uint32_t n = 0; n < 2; ++n) {
    Inputs flood{.Number = n + 1, .HorizonNs = at + 60 * (n + 1) - 1, .First = 60 * n};
    for (std::int64_t i = 0; i < 60; ++i) {
      flood.List.push_back({at + 60 * n + i, {.What = MachineInput::Kind::Key, .Word = 'w'}});
    }
    guest.Send(flood);
  }
  ExpectRefused(Reason("mehr als 100 Eingaben je Sekunde"));
}

// In play: what opens under the guest's seal but is no message of this
// program's can only come from the guest.
TEST_F(BadPeers, ASealedMessageOfNoKindEndsTheSession) {
  HandMadeGuest guest(port);
  ASSERT_TRUE(EnterAs(guest));
  guest.SendFrame(guest.SealBytes("\x7f"));
  ExpectRefused(Reason("unbekannte Nachricht"));
}

}  // namespace
}  // namespace kamrel::platform::net
