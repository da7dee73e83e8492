// Guests that do not play by the rules, against the real host in a real
// terminal: each is refused with its German reason, and the host's table
// stays as it was.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "game/command_line.h"
#include "platform/backends/lockstep/enet_session.h"
#include "platform/backends/lockstep/net_messages.h"
#include "platform/backends/lockstep/session_keys.h"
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

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// A guest made by hand from the protocol's pieces, so that it can say what
// the program's own guest never says.
class HandMadeGuest {
 public:
  explicit HandMadeGuest(std::uint16_t port) {
    enet_initialize();
    host_ = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    peer_ = enet_host_connect(host_, &address, 2, 0);
    ENetEvent event;
    connected_ =
        enet_host_service(host_, &event, 5000) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
    if (const std::optional<Message> hello = Next();
        hello && std::holds_alternative<Hello>(*hello)) {
      greeting_ = std::get<Hello>(*hello);
    }
  }
  ~HandMadeGuest() {
    enet_peer_disconnect_now(peer_, 0);
    enet_host_destroy(host_);
  }

  const Hello& Greeting() const { return greeting_; }
  bool Connected() const { return connected_ && !greeting_.Version.empty(); }

  // Seals with the key of `code` from now on, in the name of `slot`.
  void UseCode(const std::string& digits, std::uint8_t slot = 1) {
    DeriveKey(*JoinCode::Parse(digits), greeting_.CodeSalt, key_);
    sealer_.emplace(key_, slot);
    opener_.emplace(key_, 0);
  }
  std::string Seal(const Message& message, std::uint8_t channel = kOrderedChannel) {
    return sealer_->Seal(channel, EncodeMessage(message));
  }
  void SendFrame(const std::string& frame, std::uint8_t channel = kOrderedChannel) {
    ENetPacket* packet = enet_packet_create(
        frame.data(), frame.size(),
        channel == kOrderedChannel ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED);
    enet_peer_send(peer_, channel, packet);
    enet_host_flush(host_);
  }
  void Send(const Message& message) {
    const std::uint8_t channel =
        std::holds_alternative<Inputs>(message) ? kLossyChannel : kOrderedChannel;
    SendFrame(Seal(message, channel), channel);
  }
  // The next message from the host, clear or sealed; nothing after `wait`.
  std::optional<Message> Next(std::chrono::milliseconds wait = 5s) {
    const auto until = std::chrono::steady_clock::now() + wait;
    ENetEvent event;
    while (std::chrono::steady_clock::now() < until) {
      if (enet_host_service(host_, &event, 10) <= 0) continue;
      if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
      const std::string bytes(reinterpret_cast<const char*>(event.packet->data),
                              event.packet->dataLength);
      enet_packet_destroy(event.packet);
      std::string error;
      const std::optional<Frame> frame = DecodeFrame(Span(bytes), error);
      if (!frame) continue;
      if (!frame->Sealed) return DecodeMessage(frame->Body, error);
      if (!opener_) continue;
      const std::optional<std::string> opened = opener_->Open(*frame, error);
      if (opened) return DecodeMessage(Span(*opened), error);
    }
    return std::nullopt;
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
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false;
  Hello greeting_;
  SessionKey key_{};
  std::optional<Sealer> sealer_;
  std::optional<Opener> opener_;
};

class BadPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    dir.Put("KAMSCORE.DAT", kTable);
    host.emplace(80, 25,
                 "cd " + dir.Path() + " && TERM=xterm-256color " + kGame + " --host " +
                     std::to_string(port) + " 2>err; echo $? > code; sleep 60");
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

// The host lets one guest in: a second one is told so.
TEST_F(BadPeers, ASecondGuestIsToldTheGameIsTaken) {
  std::unique_ptr<EnetGuest> first = EnetGuest::Connect("127.0.0.1", port, us, error_);
  ASSERT_TRUE(first) << error_;
  EXPECT_FALSE(EnetGuest::Connect("127.0.0.1", port, us, error_));
  EXPECT_EQ(error_,
            "beim Gastgeber auf 127.0.0.1:" + std::to_string(port) + " spielt schon jemand mit");
  EXPECT_TRUE(host->WaitFor("Abgewiesen: ein zweiter Gast"));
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

// In play: a message played back a second time ends the host's program.
TEST_F(BadPeers, AReplayedMessageEndsTheSession) {
  HandMadeGuest guest(port);
  const std::optional<Welcome> welcome = EnterAs(guest);
  ASSERT_TRUE(welcome);
  const std::string frame = guest.Seal(
      Inputs{.Number = 1, .HorizonNs = welcome->StartNs + welcome->DelayNs}, kLossyChannel);
  guest.SendFrame(frame, kLossyChannel);
  guest.SendFrame(frame, kLossyChannel);
  ExpectRefused(Reason("wiederholte Nachricht"));
}

// In play: more than a frame may hold, or more inputs than a player types.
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

TEST_F(BadPeers, AFrameOverAKibibyteEndsTheSession) {
  HandMadeGuest guest(port);
  ASSERT_TRUE(EnterAs(guest));
  guest.SendFrame(guest.Seal(RecordingPart{.Bytes = std::string(900, 'x')}) +
                  std::string(200, 'x'));
  ExpectRefused(Reason("Nachricht über 1024 Bytes"));
}

}  // namespace
}  // namespace kamrel::platform::net
