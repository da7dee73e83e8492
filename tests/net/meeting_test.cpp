// The meeting's rules, which every way in shares: the host's half with
// ways that keep what they are given, and the guest's half, every frame
// carried at once, on a clock of the test's own.
#include "platform/backends/lockstep/meeting.h"

#include <gtest/gtest.h>

#include <map>

namespace kamrel::platform::net {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& frame) {
  return {reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()};
}

const ProgramIdentity kUs{"1.2", "abc"};

JoinCode Other(const JoinCode& code) {
  return *JoinCode::Parse(code.Digits() == "000000000000000" ? "111111111111111"
                                                             : "000000000000000");
}

// A way in that keeps, for each visitor, what was sent and how it ended.
struct KeptWay final : HostMeeting::Way {
  std::map<HostMeeting::Visitor, std::vector<OutFrame>> sent;
  std::map<HostMeeting::Visitor, std::string> ended;  // "parted" or "dropped"
  void Send(HostMeeting::Visitor visitor, const OutFrame& frame) override {
    sent[visitor].push_back(frame);
  }
  void Part(HostMeeting::Visitor visitor) override { ended[visitor] = "parted"; }
  void Drop(HostMeeting::Visitor visitor) override { ended[visitor] = "dropped"; }
  bool ordered = false;
  bool Ordered() const override { return ordered; }
  // What went to `visitor` since the last look.
  std::vector<OutFrame> Take(HostMeeting::Visitor visitor) {
    return std::exchange(sent[visitor], {});
  }
};

// The refusal in `frames`, if any.
std::optional<Refusal> RefusalIn(const std::vector<OutFrame>& frames) {
  for (const OutFrame& frame : frames) {
    std::string error;
    const std::optional<Frame> clear = DecodeFrame(Bytes(frame.Bytes), error);
    if (!clear || clear->Sealed) continue;
    const std::optional<Message> message = DecodeMessage(clear->Body, error);
    if (const auto* refusal = message ? std::get_if<Refusal>(&*message) : nullptr) return *refusal;
  }
  return std::nullopt;
}

struct Meeting {
  HostMeeting host{kUs};
  KeptWay udp, tcp;
  std::int64_t now_ns = 0;

  // A guest of its own that has come by `way` from `address` and been greeted.
  struct Guest {
    GuestMeeting meeting{kUs};
    HostMeeting::Visitor id = 0;
    KeptWay* way = nullptr;
    Hello hello;
  };
  Guest Arrive(KeptWay& way, const std::string& address = "10.0.0.2", ProgramIdentity is = kUs) {
    Guest guest;
    guest.meeting = GuestMeeting(std::move(is));
    const HostMeeting::Arrival arrival = host.Arrive(way, address, now_ns);
    guest.id = arrival.Id;
    guest.way = &way;
    std::string error;
    guest.meeting.Greeted(Bytes(arrival.Greeting.Bytes), "rechner", error);
    guest.hello = std::get<Hello>(
        *DecodeMessage(DecodeFrame(Bytes(arrival.Greeting.Bytes), error)->Body, error));
    return guest;
  }
  // The key of the code shown now on `guest`'s connection.
  SessionKey KeyOf(const Guest& guest) const {
    return ConnectionKey(host.Code().Key(), guest.hello.Connection);
  }
  void Say(Guest& guest, const OutFrame& frame) {
    now_ns += 3'000'000;
    host.Take(guest.id, Bytes(frame.Bytes), now_ns);
  }

  // Tries `code` and carries the frames both ways until the host has
  // measured, or the guest has an answer.
  GuestMeeting::Answer Try(Guest& guest, const JoinCode& code, std::string& error) {
    OutFrame join;
    EXPECT_TRUE(guest.meeting.Try(code, join, error));
    std::vector<OutFrame> to_host{join};
    while (!to_host.empty() && !host.Measured()) {
      for (const OutFrame& frame : std::exchange(to_host, {})) Say(guest, frame);
      for (const OutFrame& frame : guest.way->Take(guest.id)) {
        const GuestMeeting::Answer answer = guest.meeting.Take(
            Bytes(frame.Bytes), frame.Channel == kOrderedChannel, to_host, error);
        if (answer != GuestMeeting::Answer::Pending) return answer;
      }
    }
    return GuestMeeting::Answer::Pending;
  }
};

TEST(Meeting, TheFirstGuestMeasuredIsLetInAndEveryOtherWayIsToldTheGameIsTaken) {
  Meeting m;
  Meeting::Guest guest = m.Arrive(m.tcp);
  Meeting::Guest other = m.Arrive(m.udp, "10.0.0.3");
  ASSERT_NE(guest.id, 0u);
  m.Say(guest, GuestMeeting::TypingFrame());
  m.Say(other, GuestMeeting::TypingFrame());
  EXPECT_EQ(m.host.Typing(), 2);
  std::string error;
  EXPECT_EQ(m.Try(guest, m.host.Code().Code(), error), GuestMeeting::Answer::Pending) << error;
  ASSERT_TRUE(m.host.Measured());
  EXPECT_EQ(m.host.Candidate(), guest.id);
  EXPECT_EQ(m.host.CandidateWay(), &m.tcp);
  // Ten round trips of 3 ms: D = 25 + 1.5 ms, in whole milliseconds up.
  EXPECT_EQ(m.host.DelayNs(), 27'000'000);
  EXPECT_EQ(m.host.OneWayNs(), 1'500'000);

  const std::string recording(2000, 'r');
  SealedLink host_link = m.host.Admit(
      Welcome{.DelayNs = m.host.DelayNs(), .RecordingBytes = static_cast<std::uint32_t>(2000)},
      recording);
  std::vector<OutFrame> back;
  GuestMeeting::Answer answer = GuestMeeting::Answer::Pending;
  for (const OutFrame& frame : m.tcp.Take(guest.id)) {
    answer = guest.meeting.Take(Bytes(frame.Bytes), true, back, error);
  }
  EXPECT_EQ(answer, GuestMeeting::Answer::Welcome) << error;
  EXPECT_EQ(guest.meeting.Recording(), recording);
  // The one at the other way hears that the game is taken, and so does
  // whoever comes later.
  EXPECT_EQ(RefusalIn(m.udp.Take(other.id))->Why, Refusal::Reason::Taken);
  EXPECT_EQ(m.udp.ended[other.id], "parted");
  const HostMeeting::Arrival late = m.host.Arrive(m.udp, "10.0.0.4", m.now_ns);
  EXPECT_EQ(late.Id, 0u);
  EXPECT_EQ(RefusalIn({late.Greeting})->Why, Refusal::Reason::Taken);

  // From then on the two links open each other's messages, and each once:
  // a frame played back proves nothing and is dropped.
  const OutFrame ready = guest.meeting.Link().Seal(Ready{});
  host_link.Take(Bytes(ready.Bytes));
  host_link.Take(Bytes(ready.Bytes));
  host_link.Take(Bytes(std::string("junk")));
  ASSERT_TRUE(host_link.Next());
  EXPECT_FALSE(host_link.Next());
  EXPECT_EQ(host_link.Dropped(), 2u);
  EXPECT_EQ(host_link.Failure(), "");
  // One in the host's own name, sealed with the key and none the host
  // sent, can only come from the guest: it ends the link.
  Sealer forger(m.KeyOf(guest), 0);
  std::string forged;
  for (int i = 0; i < 10; ++i) forged = forger.Seal(kOrderedChannel, EncodeMessage(Ready{}));
  host_link.Take(Bytes(forged));
  EXPECT_EQ(host_link.Failure(), "Nachricht im Namen des falschen Spielers");
}

// One answer a quarter of a second late, as a retransmission brings it:
// over TCP that is a lost segment and is left out of the delay; over UDP,
// where a lost ping is pinged anew, it was a slow round trip and counts.
TEST(Meeting, ALateAnswerIsALossOverAnOrderedWayAndASlowRoundTripOverDatagrams) {
  for (const bool ordered : {true, false}) {
    SCOPED_TRACE(ordered ? "ordered" : "datagrams");
    Meeting m;
    m.udp.ordered = ordered;
    Meeting::Guest guest = m.Arrive(m.udp);
    m.Say(guest, GuestMeeting::TypingFrame());
    OutFrame join;
    std::string error;
    ASSERT_TRUE(guest.meeting.Try(m.host.Code().Code(), join, error));
    std::vector<OutFrame> to_host{join};
    for (int answers = 0; !to_host.empty() && !m.host.Measured(); ++answers) {
      if (answers == 4) m.now_ns += 230'000'000;
      for (const OutFrame& frame : std::exchange(to_host, {})) m.Say(guest, frame);
      for (const OutFrame& frame : guest.way->Take(guest.id)) {
        ASSERT_EQ(guest.meeting.Take(Bytes(frame.Bytes), true, to_host, error),
                  GuestMeeting::Answer::Pending)
            << error;
      }
    }
    ASSERT_TRUE(m.host.Measured());
    // The rest 3 ms each: 25 + 1.5 ms, up; with the late one p95 233 ms,
    // jitter 115 ms.
    EXPECT_EQ(m.host.DelayNs(), ordered ? 27'000'000 : 257'000'000);
    EXPECT_EQ(m.host.OneWayNs(), 1'500'000);
  }
}

TEST(Meeting, WrongCodesCountDownTheFifthMakesANewCodeAndTenFromOneAddressBarIt) {
  Meeting m;
  Meeting::Guest guest = m.Arrive(m.udp);
  std::string error;
  const JoinCode first = m.host.Code().Code();
  for (int tries = kTriesPerCode - 1; tries > 0; --tries) {
    EXPECT_EQ(m.Try(guest, Other(first), error), GuestMeeting::Answer::WrongCode);
    EXPECT_EQ(guest.meeting.TriesLeft(), tries);
    EXPECT_EQ(error, "falscher Code; noch " + std::to_string(tries) + " Versuche");
  }
  EXPECT_EQ(m.Try(guest, Other(first), error), GuestMeeting::Answer::NewCode);
  EXPECT_NE(m.host.Code().Code(), first);
  EXPECT_EQ(m.host.LastTurnedAway(), TurnedAway::NewCode);
  EXPECT_FALSE(m.udp.ended.count(guest.id));

  // The same address by the other way counts on: its tenth is barred.
  Meeting::Guest again = m.Arrive(m.tcp);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.Try(again, Other(m.host.Code().Code()), error), GuestMeeting::Answer::WrongCode);
  }
  EXPECT_EQ(m.Try(again, Other(m.host.Code().Code()), error), GuestMeeting::Answer::Refused);
  EXPECT_EQ(error, "von hier kamen zu viele falsche Codes; der Gastgeber nimmt keinen mehr an");
  EXPECT_EQ(m.tcp.ended[again.id], "parted");
  EXPECT_EQ(m.host.LastTurnedAway(), TurnedAway::Barred);

  // The guest took the new salt with the refusal: the new code opens the door.
  EXPECT_EQ(m.Try(guest, m.host.Code().Code(), error), GuestMeeting::Answer::Pending) << error;
  EXPECT_TRUE(m.host.Measured());
}

TEST(Meeting, WhatProvesNothingIsDroppedWhatIsForgedOrOfAnotherBuildSentAway) {
  Meeting m;
  Meeting::Guest guest = m.Arrive(m.udp);
  // Junk, and messages in the clear that a guest does not send: nothing
  // anybody could not have sent in its name.
  m.Say(guest, {kOrderedChannel, "GET / HTTP/1.1\r\n"});
  m.Say(guest, ClearFrame(Ready{}));
  m.Say(guest, ClearFrame(Join{.Version = "1.2", .Build = "abc"}));
  EXPECT_TRUE(m.udp.Take(guest.id).empty());
  EXPECT_FALSE(m.udp.ended.count(guest.id));
  EXPECT_FALSE(m.host.LastTurnedAway());

  // Sealed with the key of the code and the connection, and still not
  // allowed.
  const struct {
    std::uint8_t Slot;
    std::string Message;
    TurnedAway Why;
  } cases[] = {
      {0, EncodeMessage(Ready{}), TurnedAway::Forged},
      {1, "x", TurnedAway::Garbled},
      {1, EncodeMessage(Ready{}), TurnedAway::Garbled},
  };
  for (const auto& c : cases) {
    Meeting::Guest g = m.Arrive(m.udp);
    m.Say(g, {kOrderedChannel, Sealer(m.KeyOf(g), c.Slot).Seal(kOrderedChannel, c.Message)});
    EXPECT_EQ(m.host.LastTurnedAway(), c.Why);
    EXPECT_EQ(m.udp.ended[g.id], "parted");
    EXPECT_FALSE(RefusalIn(m.udp.Take(g.id)));
  }

  // Another build that knows the code is told why, in the clear.
  Meeting::Guest other = m.Arrive(m.tcp, "10.0.0.5");
  m.Say(other, {kOrderedChannel,
                Sealer(m.KeyOf(other), 1)
                    .Seal(kOrderedChannel,
                          EncodeMessage(Join{.Version = "1.2", .Build = "anderer-bau"}))});
  EXPECT_EQ(RefusalIn(m.tcp.Take(other.id))->Why, Refusal::Reason::Version);
  EXPECT_EQ(m.tcp.ended[other.id], "parted");
  EXPECT_EQ(m.host.LastTurnedAway(), TurnedAway::Version);
  // Its own program would not have gone so far: the greeting tells it.
  std::string error;
  GuestMeeting greeted(ProgramIdentity{"1.2", "anderer-bau"});
  EXPECT_FALSE(
      greeted.Greeted(Bytes(m.host.Arrive(m.tcp, "10.0.0.5", 0).Greeting.Bytes), "rechner", error));
  EXPECT_EQ(error,
            "der Gastgeber spielt KAMREL 1.2 (Bau abc), hier läuft KAMREL 1.2 (Bau anderer-bau)");
}

TEST(Meeting, AConnectionThatDoesNotTypeIsLetGoAndASecondGuestIsToldTheGameIsTaken) {
  Meeting m;
  Meeting::Guest silent = m.Arrive(m.udp, "10.0.0.2");
  Meeting::Guest guest = m.Arrive(m.tcp, "10.0.0.3");
  Meeting::Guest second = m.Arrive(m.udp, "10.0.0.4");
  m.Say(guest, GuestMeeting::TypingFrame());
  m.Say(second, GuestMeeting::TypingFrame());
  EXPECT_EQ(m.host.NextTickNs(), kTypingWithinNs + 1);
  m.host.Tick(kTypingWithinNs);
  EXPECT_FALSE(m.udp.ended.count(silent.id));
  m.host.Tick(kTypingWithinNs + 1);
  EXPECT_EQ(m.udp.ended[silent.id], "dropped");
  EXPECT_EQ(m.host.NextTickNs(), -1);

  // The first to prove the code is measured; one that proves it meanwhile
  // is the second guest.
  m.now_ns = kTypingWithinNs + 10;
  OutFrame join;
  std::string error;
  ASSERT_TRUE(guest.meeting.Try(m.host.Code().Code(), join, error));
  m.Say(guest, join);
  ASSERT_EQ(m.host.Candidate(), guest.id);
  // Its ping unanswered: the next goes once the last has waited too long.
  ASSERT_EQ(m.tcp.Take(guest.id).size(), 1u);
  EXPECT_EQ(m.host.NextTickNs(), m.now_ns + kPingPatienceNs + 1);
  m.host.Tick(m.now_ns + kPingPatienceNs + 1);
  EXPECT_EQ(m.tcp.Take(guest.id).size(), 1u);
  EXPECT_EQ(m.Try(second, m.host.Code().Code(), error), GuestMeeting::Answer::Refused);
  EXPECT_EQ(error, "beim Gastgeber spielt schon jemand mit");
  EXPECT_EQ(m.host.LastTurnedAway(), TurnedAway::Second);
  // The candidate gone, the door is open again.
  m.host.Left(guest.id);
  EXPECT_EQ(m.host.Candidate(), 0u);
  EXPECT_FALSE(m.host.Measured());
}

}  // namespace
}  // namespace kamrel::platform::net
