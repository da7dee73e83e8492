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
  std::optional<std::string> Open(Opener& opener, const std::string& frame_bytes,
                                  std::string& error) {
    const std::optional<Frame> frame = DecodeFrame(Span(frame_bytes), error);
    if (!frame) return std::nullopt;
    return opener.Open(*frame, error);
  }
  SessionKey key{};
};

TEST_F(Seals, OpenOnceForTheRightKeyAndSlotOnly) {
  Sealer guest(key, 1);
  Opener host(key, 1);
  std::string error;
  const std::string first = guest.Seal(kOrderedChannel, "hallo");
  EXPECT_EQ(Open(host, first, error), "hallo");
  EXPECT_FALSE(Open(host, first, error));
  EXPECT_EQ(error, "wiederholte Nachricht");

  Sealer host_side(key, 0);
  EXPECT_FALSE(Open(host, host_side.Seal(kOrderedChannel, "x"), error));
  EXPECT_EQ(error, "Nachricht im Namen des falschen Spielers");

  SessionKey other = key;
  other[0] ^= 1;
  Sealer stranger(other, 1);
  stranger.Seal(kOrderedChannel, "skip");
  stranger.Seal(kOrderedChannel, "skip");
  EXPECT_FALSE(Open(host, stranger.Seal(kOrderedChannel, "x"), error));
  EXPECT_EQ(error, "Nachricht mit falschem Siegel");

  // A changed byte of the head, which the seal covers.
  std::string changed = guest.Seal(kOrderedChannel, "y");
  changed[kSealedHeadBytes - 1] ^= 0x01;
  EXPECT_FALSE(Open(host, changed, error));
}

TEST_F(Seals, TheLossyChannelTakesLateFramesButNoneTwice) {
  Sealer guest(key, 1);
  Opener host(key, 1);
  std::vector<std::string> frames;
  for (int i = 0; i < 1100; ++i) frames.push_back(guest.Seal(kLossyChannel, std::to_string(i)));
  std::string error;
  EXPECT_EQ(Open(host, frames[5], error), "5");
  EXPECT_EQ(Open(host, frames[3], error), "3");  // overtaken: still new
  EXPECT_FALSE(Open(host, frames[3], error));
  EXPECT_EQ(error, "wiederholte Nachricht");
  EXPECT_EQ(Open(host, frames[1099], error), "1099");
  EXPECT_FALSE(Open(host, frames[4], error));  // too far back to tell
  EXPECT_EQ(Open(host, frames[1000], error), "1000");
  EXPECT_FALSE(Open(host, frames[1099], error));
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
