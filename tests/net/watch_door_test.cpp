// The watchers' door with watchers on the other end of a socket pair, who
// speak the protocol by hand: what a watcher gets, and what gets one
// dropped while the others watch on.
#include "platform/backends/lockstep/watch_door.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backends/lockstep/net_messages.h"
#include "platform/backends/lockstep/session_keys.h"
#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {
namespace {

const ProgramIdentity kIdentity{"1.2", "test"};

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A watcher's end of the socket: the host's frames as they come, and
// frames sent masked, as a client's are.
struct Watcher {
  int Fd = -1;
  WsReader In{true};
  std::vector<std::string> Frames;
  bool Closed = false;
  std::optional<WatchHello> Hello;
  SessionKey Key{};
  std::optional<WatchSeal> Seal;
  std::vector<WatchMessage> Heard;  // opened, after the welcome
  std::string Log;

  ~Watcher() {
    if (Fd >= 0) ::close(Fd);
  }
  void SendRaw(const std::string& bytes) const {
    ASSERT_EQ(::send(Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void Send(const std::string& frame, WsOpcode opcode = WsOpcode::Binary) const {
    SendRaw(EncodeWsFrame(opcode, frame, 0x5A17C0DE));
  }
  void Read() {
    char bytes[4096];
    for (;;) {
      const ssize_t got = ::recv(Fd, bytes, sizeof(bytes), MSG_DONTWAIT);
      if (got == 0) Closed = true;
      if (got <= 0) break;
      In.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
    }
    while (std::optional<WsReader::Message> message = In.Next()) {
      if (message->Opcode == WsOpcode::Close) Closed = true;
      if (message->Opcode != WsOpcode::Binary) continue;
      Frames.push_back(message->Payload);
      Take(message->Payload);
    }
  }
  void Take(const std::string& frame) {
    std::string error;
    if (!Hello) {
      const std::optional<Frame> clear = DecodeFrame(BytesOf(frame), error);
      ASSERT_TRUE(clear && !clear->Sealed) << error;
      const std::optional<WatchMessage> message = DecodeWatchMessage(clear->Body, error);
      ASSERT_TRUE(message && std::holds_alternative<WatchHello>(*message)) << error;
      Hello = std::get<WatchHello>(*message);
      return;
    }
    if (!Seal) return;
    WatchSeal::Opening opening = Seal->Open(BytesOf(frame));
    if (opening.What != WatchSeal::Opening::Proof::Opened) return;
    if (const auto* part = std::get_if<WatchPart>(&*opening.Message)) Log += part->Bytes;
    Heard.push_back(*opening.Message);
  }
  // Proves `code` (the door's watch code unless told otherwise).
  void Try(const JoinCode& code) {
    SessionKey key{};
    ASSERT_TRUE(DeriveWatchKey(code, Hello->CodeSalt, key));
    Key = ConnectionKey(key, Hello->Connection);
    Seal.emplace(Key, 1);
    Send(Seal->Seal(WatchJoin{.Version = kIdentity.Version, .Build = kIdentity.Build}));
  }
  template <typename M>
  bool Got() const {
    for (const WatchMessage& m : Heard) {
      if (std::holds_alternative<M>(m)) return true;
    }
    return false;
  }
};

class WatchDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    door = WatchDoor::Open(kIdentity, MakeSalt(), error, patience);
    ASSERT_TRUE(door) << error;
    RecordingHeader header;
    header.ProgramVersion = "1.2";
    header.Seed = 7;
    door->Log().Begin(header, false);
  }

  // A watcher at the door, greeted.
  std::unique_ptr<Watcher> Come() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    auto w = std::make_unique<Watcher>();
    w->Fd = fds[1];
    door->Adopt(fds[0], "test", "", "");
    watchers.push_back(w.get());
    EXPECT_TRUE(Until([&] { return w->Hello.has_value(); }));
    return w;
  }
  std::unique_ptr<Watcher> Welcomed() {
    std::unique_ptr<Watcher> w = Come();
    w->Try(door->Code());
    EXPECT_TRUE(Until([&] { return w->Got<WatchWelcome>(); }));
    return w;
  }

  // Serves the door and reads every watcher until `done`, for seconds at most.
  bool Until(const std::function<bool()>& done,
             std::chrono::seconds limit = std::chrono::seconds(10)) {
    const std::int64_t until = HostMonotonicNs() + limit.count() * 1'000'000'000;
    for (;;) {
      door->Serve();
      for (Watcher* w : watchers) w->Read();
      if (done()) return true;
      if (HostMonotonicNs() >= until) return false;
      std::vector<pollfd> fds{{door->WakeFd(), POLLIN, 0}};
      for (Watcher* w : watchers) fds.push_back({w->Fd, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 20);
    }
  }

  // The game goes on: an input, and the clock past it.
  void Play(std::int64_t at_ns) {
    door->Log().Took({.AtNs = at_ns, .Input = {.What = MachineInput::Kind::Key, .Word = 0x1177}});
    door->Log().Reached(at_ns);
  }

  WatchPatience patience{
      .AtDoorNs = 20'000'000'000, .BehindNs = 3'000'000'000, .SilentNs = 20'000'000'000};
  std::unique_ptr<WatchDoor> door;
  std::vector<Watcher*> watchers;
};

// A watcher gets the log from its first byte, however late it comes, and
// every part names the horizon the log is final up to.
TEST_F(WatchDoorTest, AWatcherGetsTheWholeLogAndTheHorizon) {
  Play(1'000'000);
  const std::unique_ptr<Watcher> first = Welcomed();
  for (std::int64_t at = 2; at <= 400; ++at) Play(at * 1'000'000);
  const std::unique_ptr<Watcher> late = Welcomed();
  ASSERT_TRUE(
      Until([&] { return first->Log == door->Log().Bytes() && late->Log == door->Log().Bytes(); }));
  ASSERT_TRUE(Until([&] {
    const auto* part = std::get_if<WatchPart>(&first->Heard.back());
    return part != nullptr && part->HorizonNs == 400'000'000;
  }));
  EXPECT_EQ(door->Watching(), 2u);
  EXPECT_EQ(door->Dismissed(), 0u);
  const auto& welcome = std::get<WatchWelcome>(late->Heard.front());
  EXPECT_EQ(welcome.HeaderBytes, door->Log().HeaderBytes());
  EXPECT_EQ(welcome.StartNs, 400'000'000);
}

// The watch code's key is never the join code's, for the same digits and salt.
TEST(WatchKey, IsNotTheJoinKey) {
  const Salt salt = MakeSalt();
  const JoinCode code = JoinCode::Make();
  SessionKey join{}, watch{};
  ASSERT_TRUE(DeriveKey(code, salt, join));
  ASSERT_TRUE(DeriveWatchKey(code, salt, watch));
  EXPECT_NE(join, watch);
}

// Five wrong codes and the door shuts on that watcher; a good one in the
// meantime is let in.
TEST_F(WatchDoorTest, FiveWrongCodesEndTheWay) {
  const std::unique_ptr<Watcher> wrong = Come();
  JoinCode other = JoinCode::Make();
  while (other.Digits() == door->Code().Digits()) other = JoinCode::Make();
  for (int i = 0; i < kTriesPerCode && !wrong->Closed; ++i) {
    const std::size_t frames = wrong->Frames.size();
    wrong->Try(other);
    ASSERT_TRUE(Until([&] { return wrong->Frames.size() > frames || wrong->Closed; }));
  }
  EXPECT_TRUE(Until([&] { return wrong->Closed; }));
  EXPECT_EQ(door->Dismissed(), 1u);
  const std::unique_ptr<Watcher> good = Welcomed();
  EXPECT_EQ(door->Watching(), 1u);
}

// What a watcher may not do: each dropped, the other watching on.
TEST_F(WatchDoorTest, BadWatchersAreDroppedAndTheOthersWatchOn) {
  const struct {
    const char* what;
    std::function<void(Watcher&)> misbehave;
  } cases[] = {
      {"an input under the watch key",
       [](Watcher& w) {
         // Sealed as the watcher's next frame: after its proof, the first.
         Sealer sealer(w.Key, 1);
         sealer.Seal(kOrderedChannel, "");
         Inputs inputs{.Number = 1, .HorizonNs = 10'000'000};
         inputs.List.push_back({.AtNs = 5'000'000, .Input = {.What = MachineInput::Kind::Key}});
         w.Send(sealer.Seal(kOrderedChannel, EncodeMessage(inputs)));
       }},
      {"a flood",
       [](Watcher& w) {
         for (int i = 0; i < 40; ++i) w.Send(w.Seal->Seal(WatchSeen{.AtNs = 0}));
       }},
      {"a frame sent again",
       [](Watcher& w) {
         const std::string seen = w.Seal->Seal(WatchSeen{.AtNs = 0});
         w.Send(seen);
         w.Send(seen);
       }},
      {"a frame over 1 KiB", [](Watcher& w) { w.Send(std::string(kMaxFrameBytes + 1, 'x')); }},
      {"a frame in the clear", [](Watcher& w) { w.Send(ClearWatchFrame(WatchSeen{.AtNs = 0})); }},
      {"a text message", [](Watcher& w) { w.Send("hallo", WsOpcode::Text); }},
  };
  const std::unique_ptr<Watcher> good = Welcomed();
  std::int64_t at = 0;
  std::size_t dropped = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<Watcher> bad = Welcomed();
    c.misbehave(*bad);
    ASSERT_TRUE(Until([&] { return bad->Closed; }));
    EXPECT_TRUE(bad->Got<WatchEnd>());
    EXPECT_EQ(door->Dismissed(), ++dropped);
    std::erase(watchers, bad.get());
    // The game goes on for the other.
    Play(at += 10'000'000);
    good->Send(good->Seal->Seal(WatchSeen{.AtNs = at}));
    EXPECT_TRUE(Until([&] { return good->Log == door->Log().Bytes(); }));
    EXPECT_FALSE(good->Closed);
  }
  EXPECT_EQ(door->Watching(), 1u);
}

// A watcher that says nothing of where it stands while the game goes on
// is let go once it is too far behind, and told why.
TEST_F(WatchDoorTest, AWatcherTooFarBehindIsToldAndDropped) {
  const std::unique_ptr<Watcher> behind = Welcomed();
  Play(patience.BehindNs + 1'000'000);
  ASSERT_TRUE(Until([&] { return behind->Closed; }));
  ASSERT_TRUE(behind->Got<WatchEnd>());
  const auto end = std::find_if(behind->Heard.begin(), behind->Heard.end(),
                                [](auto& m) { return std::holds_alternative<WatchEnd>(m); });
  EXPECT_EQ(std::get<WatchEnd>(*end).Why, WatchEnd::Reason::Behind);
}

// A watcher whose socket takes nothing holds only a bounded queue at the
// host; read again, it gets the rest from where it stood.
TEST_F(WatchDoorTest, AWatcherThatReadsNothingIsSentTheRestWhenItReadsAgain) {
  const std::unique_ptr<Watcher> stopped = Welcomed();
  std::erase(watchers, stopped.get());
  // Far more than the kernel and the door's queue together hold.
  for (std::int64_t at = 1; at <= 60'000; ++at) Play(at * 10'000);
  for (int i = 0; i < 50; ++i) door->Serve();
  watchers.push_back(stopped.get());
  stopped->Send(stopped->Seal->Seal(WatchSeen{.AtNs = 600'000'000}));
  EXPECT_TRUE(Until([&] { return stopped->Log == door->Log().Bytes(); }, std::chrono::seconds(30)));
  EXPECT_FALSE(stopped->Closed);
}

}  // namespace
}  // namespace kamrel::platform::net
