#include "platform/backends/lockstep/session_keys.h"

#include <gtest/gtest.h>

#include "platform/backends/lockstep/meeting.h"

namespace kamrel::platform::net {
namespace {

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

TEST(JoinCodes, AreFifteenDigitsReadInGroupsOfThree) {
  const JoinCode code = JoinCode::Make();
  EXPECT_EQ(code.Digits().size(), 15u);
  EXPECT_NE(code, JoinCode::Make());
  const std::optional<JoinCode> typed = JoinCode::Parse("482 193-775.061 294");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->Digits(), "482193775061294");
  EXPECT_EQ(typed->Spoken(), "482 193 775 061 294");
  EXPECT_EQ(JoinCode::Parse(typed->Spoken()), typed);
  for (const char* bad : {"", "48219377506129", "4821937750612945", "482 193 775 061 29x"}) {
    EXPECT_FALSE(JoinCode::Parse(bad)) << bad;
  }
}

class Seals : public ::testing::Test {
 protected:
  void SetUp() override {
    const JoinCode code = *JoinCode::Parse("111222333444555");
    const Salt salt = MakeSalt();
    ASSERT_TRUE(DeriveKey(code, salt, key));
    SessionKey again;
    ASSERT_TRUE(DeriveKey(code, salt, again));
    ASSERT_EQ(key, again);
  }
  // What the host's opener makes of `frame_bytes`: the message, or why not.
  static Opening Open(Opener& opener, const std::string& frame_bytes, const Sealer& own) {
    std::string error;
    const std::optional<Frame> frame = DecodeFrame(Span(frame_bytes), error);
    if (!frame) return {Proof::Nothing, {}, error};
    return opener.Open(*frame, own);
  }
  SessionKey key{};
};

// Only what opens under the key in the guest's name is the guest's: what
// does not open, or opens again, proves nothing; what opens in the host's
// name was made by someone with the key, unless it is the host's own.
TEST_F(Seals, OpenOnceForTheRightKeyAndProveWhoSealed) {
  Sealer guest(key, 1);
  Sealer host_side(key, 0);
  Opener host(key, 1);
  const auto expect = [&](const std::string& frame, Proof proof, const std::string& what) {
    const Opening opening = Open(host, frame, host_side);
    EXPECT_EQ(opening.What, proof) << what;
    EXPECT_EQ(proof == Proof::Opened ? opening.Message : opening.Why, what);
  };
  const std::string first = guest.Seal(kOrderedChannel, "hallo");
  expect(first, Proof::Opened, "hallo");
  expect(first, Proof::Nothing, "wiederholte Nachricht");

  SessionKey other = key;
  other[0] ^= 1;
  Sealer stranger(other, 1);
  stranger.Seal(kOrderedChannel, "skip");
  stranger.Seal(kOrderedChannel, "skip");
  expect(stranger.Seal(kOrderedChannel, "x"), Proof::Nothing, "Nachricht mit falschem Siegel");
  // A changed byte of the head, which the seal covers.
  std::string changed = guest.Seal(kOrderedChannel, "y");
  changed[kSealedHeadBytes - 1] ^= 0x01;
  expect(changed, Proof::Nothing, "Nachricht mit falschem Siegel");
  // A stranger's frame that moved no window: the guest's next one opens.
  expect(guest.Seal(kOrderedChannel, "z"), Proof::Opened, "z");

  // The host's own frame sent back; one in its name that it never sealed.
  expect(host_side.Seal(kOrderedChannel, "eigen"), Proof::Nothing,
         "eigene Nachricht zurückgesandt");
  Sealer forger(key, 0);
  for (int i = 0; i < 3; ++i) forger.Seal(kOrderedChannel, "skip");
  expect(forger.Seal(kOrderedChannel, "falsch"), Proof::Forged,
         "Nachricht im Namen des falschen Spielers");
  expect(ClearFrameHead() + "hallo", Proof::Nothing, "unversiegelte Nachricht");
}

TEST_F(Seals, TheLossyChannelTakesLateFramesButNoneTwice) {
  Sealer guest(key, 1);
  Sealer host_side(key, 0);
  Opener host(key, 1);
  std::vector<std::string> frames;
  for (int i = 0; i < 1100; ++i) frames.push_back(guest.Seal(kLossyChannel, std::to_string(i)));
  const auto message = [&](int i) {
    const Opening opening = Open(host, frames[i], host_side);
    return opening.What == Proof::Opened ? opening.Message : opening.Why;
  };
  EXPECT_EQ(message(5), "5");
  EXPECT_EQ(message(3), "3");  // overtaken: still new
  EXPECT_EQ(message(3), "wiederholte Nachricht");
  EXPECT_EQ(message(1099), "1099");
  EXPECT_EQ(message(4), "wiederholte Nachricht");  // too far back to tell
  EXPECT_EQ(message(1000), "1000");
  EXPECT_EQ(message(1099), "wiederholte Nachricht");
}

// Each connection has a key of its own: what the guest sealed on one does
// not open on another, though both know the code.
TEST_F(Seals, AConnectionsKeyOpensOnThatConnectionOnly) {
  const Challenge one = MakeChallenge(), two = MakeChallenge();
  ASSERT_NE(one, two);
  EXPECT_EQ(ConnectionKey(key, one), ConnectionKey(key, one));
  Sealer guest(ConnectionKey(key, one), 1);
  const std::string join = guest.Seal(kOrderedChannel, "join");
  Opener elsewhere(ConnectionKey(key, two), 1);
  EXPECT_EQ(Open(elsewhere, join, Sealer(ConnectionKey(key, two), 0)).What, Proof::Nothing);
  Opener here(ConnectionKey(key, one), 1);
  EXPECT_EQ(Open(here, join, Sealer(ConnectionKey(key, one), 0)).Message, "join");
}

TEST(InputDelay, IsHalfTheSlowRoundTripPlusJitterAndAMargin) {
  constexpr std::int64_t ms = 1'000'000;
  EXPECT_EQ(InputDelayNs({}), 25 * ms);
  EXPECT_EQ(InputDelayNs(std::vector<std::int64_t>(10, 100'000)), 26 * ms);  // a LAN
  std::vector<std::int64_t> far(10, 100 * ms);
  far[3] = 120 * ms;
  EXPECT_EQ(InputDelayNs(far), (60 + 10 + 25) * ms);
}

TEST(HostAndPort, DefaultPortAndGermanRefusals) {
  std::string host, error;
  std::uint16_t port = 0;
  ASSERT_TRUE(ParseHostAndPort("spielrechner", host, port, error));
  EXPECT_EQ(host, "spielrechner");
  EXPECT_EQ(port, kDefaultPort);
  ASSERT_TRUE(ParseHostAndPort("10.0.0.2:7000", host, port, error));
  EXPECT_EQ(host, "10.0.0.2");
  EXPECT_EQ(port, 7000);
  EXPECT_FALSE(ParseHostAndPort("rechner:70000", host, port, error));
  EXPECT_EQ(error, "„70000“ ist kein Port (1 bis 65535)");
  EXPECT_FALSE(ParseHostAndPort(":7000", host, port, error));
  EXPECT_EQ(error, "es fehlt der Rechner, auf dem der Gastgeber spielt");
}

}  // namespace
}  // namespace kamrel::platform::net
