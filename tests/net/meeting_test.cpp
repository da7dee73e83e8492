#include "platform/backends/lockstep/meeting.h"

#include <gtest/gtest.h>

namespace kamrel::platform::net {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& frame) {
  return {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()};
}

const ProgramIdentity kUs{"1.2", "abc"};

// A host's and a guest's half joined directly, every frame delivered at once.
struct Meeting {
  DoorCode code;
  HostMeeting host{code, kUs};
  GuestMeeting guest;
  std::int64_t now_ns = 0;
  std::vector<TurnedAway> noted;
  bool sent_away = false;

  explicit Meeting(ProgramIdentity guest_is = kUs) : guest(std::move(guest_is)) {}

  // Tries `code` and carries the frames both ways until the host has
  // measured or either side has an answer.
  GuestMeeting::Answer Try(const JoinCode& tried, std::string& error) {
    OutFrame join;
    EXPECT_TRUE(guest.Try(tried, join, error));
    std::vector<OutFrame> to_host{join};
    while (!to_host.empty() && !host.Measured()) {
      std::vector<OutFrame> to_guest;
      for (const OutFrame& frame : to_host) {
        now_ns += 3'000'000;
        const HostMeeting::Step step = host.Take(Bytes(frame.Bytes), now_ns, to_guest);
        if (step.Noted) noted.push_back(*step.Noted);
        sent_away |= step.SendAway;
      }
      to_host.clear();
      for (const OutFrame& frame : to_guest) {
        const GuestMeeting::Answer answer = guest.Take(Bytes(frame.Bytes), to_host, error);
        if (answer != GuestMeeting::Answer::Pending) return answer;
      }
      if (sent_away) return GuestMeeting::Answer::Refused;
    }
    return GuestMeeting::Answer::Pending;
  }
};

TEST(Meeting, TheRightCodeIsMeasuredWelcomedAndGivenTheRecording) {
  Meeting m;
  std::string error;
  ASSERT_TRUE(m.guest.Greeted(Bytes(m.host.Greeting()), "rechner", error)) << error;
  EXPECT_EQ(m.Try(m.code.Code(), error), GuestMeeting::Answer::Pending) << error;
  ASSERT_TRUE(m.host.Measured());
  // Ten round trips of 3 ms: D = 25 + 1.5 ms, in whole milliseconds up.
  EXPECT_EQ(m.host.DelayNs(), 27'000'000);
  EXPECT_EQ(m.host.OneWayNs(), 1'500'000);
  const std::string recording(2000, 'r');
  std::vector<OutFrame> out;
  out.push_back(m.host.Link().Seal(
      Welcome{.DelayNs = m.host.DelayNs(), .RecordingBytes = static_cast<std::uint32_t>(2000)}));
  out.push_back(m.host.Link().Seal(RecordingPart{.Bytes = recording.substr(0, 900)}));
  out.push_back(m.host.Link().Seal(RecordingPart{.Bytes = recording.substr(900, 900)}));
  out.push_back(m.host.Link().Seal(RecordingPart{.Bytes = recording.substr(1800)}));
  std::vector<OutFrame> back;
  GuestMeeting::Answer answer = GuestMeeting::Answer::Pending;
  for (const OutFrame& frame : out) answer = m.guest.Take(Bytes(frame.Bytes), back, error);
  EXPECT_EQ(answer, GuestMeeting::Answer::Welcome) << error;
  EXPECT_EQ(m.guest.Recording(), recording);
  // From then on the two links open each other's messages, and each once.
  const OutFrame ready = m.guest.Link().Seal(Ready{});
  ASSERT_TRUE(m.host.Link().Open(Bytes(ready.Bytes), error)) << error;
  EXPECT_FALSE(m.host.Link().Open(Bytes(ready.Bytes), error));
  EXPECT_EQ(error, "wiederholte Nachricht");
}

TEST(Meeting, WrongCodesCountDownAndTheFifthMakesANewCode) {
  Meeting m;
  std::string error;
  ASSERT_TRUE(m.guest.Greeted(Bytes(m.host.Greeting()), "rechner", error));
  const JoinCode first = m.code.Code();
  const JoinCode wrong =
      *JoinCode::Parse(first.Digits() == "000000000000000" ? "111111111111111" : "000000000000000");
  for (int tries = kTriesPerCode - 1; tries > 0; --tries) {
    EXPECT_EQ(m.Try(wrong, error), GuestMeeting::Answer::WrongCode);
    EXPECT_EQ(m.guest.TriesLeft(), tries);
    EXPECT_EQ(error, "falscher Code; noch " + std::to_string(tries) + " Versuche");
  }
  EXPECT_EQ(m.Try(wrong, error), GuestMeeting::Answer::NewCode);
  EXPECT_NE(m.code.Code(), first);
  EXPECT_FALSE(m.sent_away);
  EXPECT_EQ(m.noted.back(), TurnedAway::NewCode);
  // The guest took the new salt with the refusal: the new code opens the door.
  EXPECT_EQ(m.Try(m.code.Code(), error), GuestMeeting::Answer::Pending) << error;
  EXPECT_TRUE(m.host.Measured());
}

TEST(Meeting, AnotherBuildAForgedSlotAndJunkAreSentAway) {
  {
    Meeting m(ProgramIdentity{"1.2", "anderer-bau"});
    std::string error;
    EXPECT_FALSE(m.guest.Greeted(Bytes(m.host.Greeting()), "rechner", error));
    EXPECT_EQ(error,
              "der Gastgeber spielt KAMREL 1.2 (Bau abc), hier läuft KAMREL 1.2 (Bau "
              "anderer-bau)");
    // A guest that says its Join anyway hears why.
    EXPECT_EQ(m.Try(m.code.Code(), error), GuestMeeting::Answer::Refused);
    EXPECT_EQ(m.noted, std::vector<TurnedAway>{TurnedAway::Version});
  }
  Meeting m;
  std::vector<OutFrame> out;
  // Sealed in the host's own name.
  Sealer forger(m.code.Key(), 0);
  EXPECT_TRUE(
      m.host.Take(Bytes(forger.Seal(kOrderedChannel, EncodeMessage(Ready{}))), 0, out).SendAway);
  const HostMeeting::Step junk = m.host.Take(Bytes(std::string("GET / HTTP/1.1\r\n")), 0, out);
  EXPECT_TRUE(junk.SendAway);
  EXPECT_EQ(junk.Noted, TurnedAway::Garbled);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace kamrel::platform::net
