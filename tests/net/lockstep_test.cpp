#include "platform/backends/lockstep/lockstep_backend.h"

#include <gtest/gtest.h>

#include <random>

#include "base/key_codes.h"
#include "game/key_table.h"
#include "game/partner/partner.h"
#include "game/program.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/machine/page_text.h"
#include "platform/machine/run_program.h"
#include "platform/recording/replay_backend.h"
#include "tests/net/twin_machines.h"
#include "tests/support/test_machine.h"

namespace kamrel::testing {
namespace {

using platform::Hand;
using platform::Platform;
using platform::net::Inputs;
using platform::net::LockstepBackend;
using Outcome = LockstepBackend::Outcome;
constexpr std::int64_t kMs = 1'000'000;

bool Shows(const Platform& machine, std::string_view text) {
  return platform::PageText(machine.Frame()).find(text) != std::string::npos;
}

// The title's key on the host; the guest comes at 2 s and answers the level
// prompt; then both hands play at a brisk pace.
void PlayTogether(TwinMachines& twins, std::int64_t until_ms, std::uint32_t seed) {
  twins.HostKey(300, keys::kEnter);
  twins.GuestKey(3'000, '9');
  twins.GuestKey(3'100, keys::kEnter);
  std::mt19937 random(seed);
  const std::uint16_t left[] = {'w', 'e', 'r', 'a', 'q', 'i', 'o', 'p'};
  for (std::int64_t at = 3'500; at < until_ms; at += 40 + random() % 120) {
    const std::uint16_t key = left[random() % std::size(left)];
    if (random() % 2 == 0) {
      twins.HostKey(at, key);
    } else {
      twins.GuestKey(at, key);
    }
  }
}

// From `from_ms` on, once a second on each machine in turn, what a player
// does to get out: Esc in play, "n" for another game, Enter elsewhere.
void Finish(TwinMachines& twins, std::int64_t from_ms, bool host, bool guest) {
  for (std::int64_t at = from_ms, turn = 0; at < from_ms + 120'000; at += 500, ++turn) {
    const bool hosts = turn % 2 == 0;
    if (hosts ? !host : !guest) continue;
    const auto act = [](Platform& p) {
      if (Shows(p, "Noch ein Spiel")) {
        p.Deliver(platform::MachineInput::Key('n'));
      } else if (Shows(p, "Punkte:") && !Shows(p, "Top")) {
        p.Deliver(platform::MachineInput::Key(keys::kEsc));
      } else {
        p.Deliver(platform::MachineInput::Key(keys::kEnter));
      }
    };
    if (hosts) {
      twins.AtHost(at, act);
    } else {
      twins.AtGuest(at, act);
    }
  }
}

struct Replayed {
  std::vector<TwinMachines::Step> Steps;
  platform::ReplayBackend::Outcome Result;
};

// The recording replayed by the program alone, each wait logged as the twins log theirs.
Replayed ReplayAlone(const std::string& recording) {
  platform::RecordingReader reader;
  std::string error;
  EXPECT_TRUE(reader.Open(recording, game::RecordingScope(), error)) << error;
  platform::ReplayDirectory directory;
  EXPECT_TRUE(directory.Make(reader.Header().Files, error)) << error;
  platform::HeadlessBackend outer;
  platform::ReplayBackend replay(reader, outer);
  Replayed result;
  class Probe final : public platform::PlatformBackend {
   public:
    Probe(PlatformBackend& inner, std::vector<TwinMachines::Step>& steps)
        : inner_(inner), steps_(steps) {}
    void Attach(Platform& p) override {
      platform_ = &p;
      inner_.Attach(p);
    }
    platform::DisplayConfig Display() const override { return inner_.Display(); }
    bool MousePresent() const override { return inner_.MousePresent(); }
    std::int64_t NowNs() override { return inner_.NowNs(); }
    platform::CivilTime LocalTime(std::int64_t ns) override { return inner_.LocalTime(ns); }
    void Wait(std::int64_t deadline, bool timed) override {
      const TwinMachines::Step step{inner_.NowNs(), TwinMachines::PageHash(*platform_)};
      if (steps_.empty() || !(steps_.back() == step)) steps_.push_back(step);
      inner_.Wait(deadline, timed);
    }
    void Poll() override { inner_.Poll(); }
    void Present(const platform::ScreenFrame& f) override { inner_.Present(f); }
    void Tone(std::uint16_t hz) override { inner_.Tone(hz); }
    bool SpeakerAudible() const override { return inner_.SpeakerAudible(); }
    void Ending(const platform::ScreenFrame& f, int code) override { inner_.Ending(f, code); }

   private:
    PlatformBackend& inner_;
    std::vector<TwinMachines::Step>& steps_;
    Platform* platform_ = nullptr;
  } probe(replay, result.Steps);
  Platform machine(probe, ReplayProcess(reader.Header(), DefaultContext(), game::RecordingScope(),
                                        directory.Path()));
  platform::RunProgram(machine, [](Platform& p) { game::RunKamrel(p); });
  result.Result = replay.Result();
  return result;
}

// The heart of it: with delay, jitter and loss between them, the two
// programs go through the same waits with the same pages, end together,
// and the recording of the joint game replays alone to the same steps.
TEST(Lockstep, TwoMachinesPlayAsOneAndTheGameReplaysAlone) {
  TwinMachines twins({.DelayMs = 20, .JitterMs = 10, .Loss = 0.02, .Seed = 7, .InputDelayMs = 50});
  PlayTogether(twins, 20'000, 3);
  Finish(twins, 20'000, true, true);
  twins.Run();
  ASSERT_TRUE(twins.GuestJoined());
  EXPECT_EQ(twins.Host().ExitCode, 0);
  EXPECT_EQ(twins.Guest().ExitCode, 0);
  EXPECT_EQ(twins.Host().Outcome, Outcome::Together);
  EXPECT_EQ(twins.Guest().Outcome, Outcome::Together);
  EXPECT_EQ(twins.Host().Report, "Das gemeinsame Spiel ist zu Ende.");
  ASSERT_GT(twins.Host().Steps.size(), 1000u);
  EXPECT_TRUE(twins.Host().Steps == twins.Guest().Steps);
  EXPECT_EQ(twins.Host().LastPage, twins.Guest().LastPage);
  // A delay of 50 ms covers 20 to 30 ms one way: no wait was held up for long.
  EXPECT_LT(twins.Host().Stats.LongestStallNs, 23 * kMs);
  EXPECT_LT(twins.Guest().Stats.LongestStallNs, 23 * kMs);

  const Replayed alone = ReplayAlone(twins.HostRecording());
  EXPECT_EQ(alone.Result, platform::ReplayBackend::Outcome::Complete);
  EXPECT_TRUE(alone.Steps == twins.Host().Steps);

  // Each player's keys came with that player's hand.
  platform::RecordingReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(twins.HostRecording(), game::RecordingScope(), error));
  int hands[3] = {0, 0, 0};
  while (const auto input = reader.Next()) ++hands[static_cast<int>(input->Input.From)];
  EXPECT_EQ(hands[static_cast<int>(Hand::Both)], 1);  // the title's key, before the guest came
  EXPECT_GT(hands[static_cast<int>(Hand::Left)], 20);
  EXPECT_GT(hands[static_cast<int>(Hand::Right)], 20);
}

// A partner on the host plays the host's hand: its keys go to both
// machines as the host's, both play the same game to the same end, and
// the recording replays alone.
TEST(Lockstep, TheHostsPartnerPlaysTheHostsHandOnBothMachines) {
  game::partner::PartnerOptions partner;
  partner.Hands = game::partner::PartnerHands::Left;
  partner.Host = true;
  TwinMachines twins({.Seed = 5, .HostProgram = [partner](Platform& p) {
                        game::partner::RunKamrelWithPartner(p, partner);
                      }});
  twins.HostKey(300, keys::kEnter);
  twins.GuestKey(3'000, '9');
  twins.GuestKey(3'100, keys::kEnter);
  std::mt19937 random(4);
  const std::uint16_t keys[] = {'i', 'o', 'p', 'w', 'e'};
  for (std::int64_t at = 3'500; at < 20'000; at += 150 + random() % 200) {
    twins.GuestKey(at, keys[random() % std::size(keys)]);
  }
  Finish(twins, 20'000, true, true);
  twins.Run();
  ASSERT_TRUE(twins.GuestJoined());
  EXPECT_EQ(twins.Host().Outcome, Outcome::Together);
  EXPECT_EQ(twins.Guest().Outcome, Outcome::Together);
  EXPECT_TRUE(twins.Host().Steps == twins.Guest().Steps);
  EXPECT_EQ(twins.Host().LastPage, twins.Guest().LastPage);
  EXPECT_TRUE(ReplayAlone(twins.HostRecording()).Steps == twins.Host().Steps);

  // The host's keys in play are the partner's: steering keys of the left group.
  platform::RecordingReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(twins.HostRecording(), game::RecordingScope(), error));
  int partner_keys = 0;
  while (const auto input = reader.Next()) {
    const std::uint8_t key = input->Input.Word & 0xFF;
    if (input->Input.From != Hand::Left || key == keys::kEsc || key == keys::kEnter || key == 'n') {
      continue;
    }
    ++partner_keys;
    const game::KeyMeaning meaning = game::MeaningOf(static_cast<std::uint8_t>(key - 32), false);
    EXPECT_EQ(meaning.Group, 0) << key;
  }
  EXPECT_GT(partner_keys, 30);
}

}  // namespace
}  // namespace kamrel::testing

namespace kamrel::testing {
namespace {

using platform::net::Welcome;

// The host's keys typed as soon as the guest is in, while the guest's word
// that it stands where the host does is still on its way (50 ms), count:
// kept, and stamped once the session stands.
TEST(Lockstep, KeysTypedWhileTheSessionIsSetUpCount) {
  TwinMachines twins({.DelayMs = 50, .JitterMs = 0, .Loss = 0, .Seed = 21, .InputDelayMs = 125});
  twins.HostKey(300, keys::kEnter);
  // The guest comes at 2 s; its ready arrives at 2,05 s.
  twins.HostKey(2'010, '7');
  twins.HostKey(2'020, keys::kEnter);
  bool host_plays_7 = false, guest_plays_7 = false;
  twins.AtHost(3'000, [&](Platform& p) { host_plays_7 = Shows(p, "S-Grad:     7"); });
  twins.AtGuest(3'000, [&](Platform& p) { guest_plays_7 = Shows(p, "S-Grad:     7"); });
  Finish(twins, 4'000, true, true);
  twins.Run();
  ASSERT_TRUE(twins.GuestJoined());
  EXPECT_TRUE(host_plays_7);
  EXPECT_TRUE(guest_plays_7);
  EXPECT_TRUE(twins.Host().Steps == twins.Guest().Steps);
  // Each key counted from when it was typed, the wait for the guest included.
  EXPECT_GE(twins.Host().Stats.KeyToProgramNs.front(), 125 * kMs);
}

// A guest that falls silent: a second later the host's status row says so,
// and ten seconds on the host plays both hands to the end of the game.
TEST(Lockstep, ASilentPeerGivesTheNoticeAndThenBothHandsToTheOther) {
  TwinMachines twins({.Seed = 11});
  PlayTogether(twins, 8'000, 5);
  twins.CutAt(8'000);
  bool notice = false, still = true, play = false;
  twins.AtHost(9'500, [&](Platform& p) {
    notice = Shows(p, "Warte auf Mitspieler ... Esc: allein weiterspielen");
  });
  twins.AtHost(19'000, [&](Platform& p) {
    still = Shows(p, "Warte auf Mitspieler");
    play = Shows(p, "Punkte:");
  });
  twins.HostKey(19'200, 'i');
  Finish(twins, 20'000, true, true);
  twins.Run();
  EXPECT_TRUE(notice);
  EXPECT_FALSE(still);
  EXPECT_TRUE(play);
  for (const auto* side : {&twins.Host(), &twins.Guest()}) {
    EXPECT_EQ(side->ExitCode, 0);
    EXPECT_EQ(side->Outcome, Outcome::Alone);
    EXPECT_EQ(side->Report,
              "Der Mitspieler antwortete nicht mehr; Sie haben allein weitergespielt.");
  }
  platform::RecordingReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(twins.HostRecording(), game::RecordingScope(), error));
  // The host's key after it took both hands: the program's clock stood
  // while it waited, so its time is the recording's to tell.
  bool both = false;
  while (const auto input = reader.Next()) {
    both |= input->Input.Word == 'i' && input->Input.From == Hand::Both;
  }
  EXPECT_TRUE(both);
}

// Esc while the notice shows takes both hands at once; the game goes on.
TEST(Lockstep, EscAtTheNoticePlaysOnAloneAtOnce) {
  TwinMachines twins({.Seed = 12});
  PlayTogether(twins, 8'000, 6);
  twins.CutAt(8'000);
  twins.HostKey(9'600, keys::kEsc);
  bool notice = true, play = false;
  twins.AtHost(10'000, [&](Platform& p) {
    notice = Shows(p, "Warte auf Mitspieler");
    play = Shows(p, "Punkte:");
  });
  Finish(twins, 12'000, true, true);
  twins.Run();
  EXPECT_FALSE(notice);
  EXPECT_TRUE(play);
  EXPECT_EQ(twins.Host().Outcome, Outcome::Alone);
}

// Ended from outside on one machine (a hang-up, the window closed): the
// other ends with it and says why.
TEST(Lockstep, LeavingOnOneMachineEndsTheOther) {
  TwinMachines twins({.Seed = 13});
  PlayTogether(twins, 8'000, 7);
  twins.AtGuest(8'000, [](Platform& p) { p.DeliverEndRequest(); });
  twins.Run();
  EXPECT_EQ(twins.Guest().ExitCode, 0);
  EXPECT_EQ(twins.Host().ExitCode, 0);
  EXPECT_EQ(twins.Host().Outcome, Outcome::PeerLeft);
  EXPECT_EQ(twins.Host().Report, "Der Mitspieler hat das Spiel verlassen.");
}

// Pages that differ stop both programs within a second, each saying when.
TEST(Lockstep, PagesThatDifferStopBoth) {
  TwinMachines twins({.Seed = 14});
  PlayTogether(twins, 8'000, 8);
  twins.AtGuest(8'000, [](Platform& p) { p.VideoMemory()[1] ^= 0x01; });
  twins.Run();
  for (const auto* side : {&twins.Host(), &twins.Guest()}) {
    EXPECT_EQ(side->ExitCode, 1);
    EXPECT_EQ(side->Outcome, Outcome::Desync);
    EXPECT_TRUE(side->Report.starts_with("Die beiden Spiele sind auseinandergelaufen (bei "));
    EXPECT_TRUE(side->Report.ends_with(" s); die Aufzeichnungen bleiben zum Vergleich."));
  }
  EXPECT_EQ(twins.Host().Report, twins.Guest().Report);
}

// The host gives up waiting with Esc and plays alone: the level prompt.
TEST(Lockstep, EscAtTheCodeBoxPlaysAlone) {
  TwinMachines twins({.JoinAtMs = 1'000'000});
  twins.HostKey(300, keys::kEnter);
  bool box = false, prompt = false, still = true;
  twins.AtHost(800, [&](Platform& p) { box = Shows(p, "Warte auf den Gast"); });
  twins.HostKey(1'000, keys::kEsc);
  twins.AtHost(1'200, [&](Platform& p) {
    still = Shows(p, "Warte auf den Gast");
    prompt = Shows(p, "Spielstärke");
  });
  Finish(twins, 2'000, true, false);
  twins.Run();
  EXPECT_TRUE(box);
  EXPECT_FALSE(still);
  EXPECT_TRUE(prompt);
  EXPECT_FALSE(twins.GuestJoined());
  EXPECT_EQ(twins.Host().ExitCode, 0);
  EXPECT_EQ(twins.Host().Outcome, Outcome::Alone);
}

// A host with a partner that plays on alone (Esc at the code box): the
// partner's keys keep its hand, so it goes on steering its piece.
TEST(Lockstep, AHostsPartnerPlaysOnAlone) {
  game::partner::PartnerOptions partner;
  partner.Hands = game::partner::PartnerHands::Left;
  partner.Host = true;
  TwinMachines twins({.JoinAtMs = 1'000'000, .HostProgram = [partner](Platform& p) {
                        game::partner::RunKamrelWithPartner(p, partner);
                      }});
  twins.HostKey(300, keys::kEnter);
  twins.HostKey(1'000, keys::kEsc);
  twins.HostKey(1'500, '9');
  twins.HostKey(1'600, keys::kEnter);
  Finish(twins, 20'000, true, false);
  twins.Run();
  EXPECT_FALSE(twins.GuestJoined());
  EXPECT_EQ(twins.Host().Outcome, Outcome::Alone);
  platform::RecordingReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(twins.HostRecording(), game::RecordingScope(), error));
  int partner_keys = 0;
  while (const auto input = reader.Next()) partner_keys += input->Input.From == Hand::Left;
  EXPECT_GT(partner_keys, 30);
}

// A guest that sends what no honest one does ends the host's program with
// the reason, and the host's table stays as it was.
TEST(Lockstep, AGuestThatBreaksTheRulesIsRefused) {
  const auto key = [](std::int64_t at) {
    return platform::net::StampedInput{at,
                                       {.What = platform::MachineInput::Kind::Key, .Word = 'w'}};
  };
  using Make = std::function<std::vector<Inputs>(std::int64_t first_stamp)>;
  const struct {
    const char* what;
    Make messages;
    std::string reason;
  } cases[] = {
      {"a flood",
       [&](std::int64_t at) {
         std::vector<Inputs> flood(2);
         for (std::uint32_t n = 0; n < 2; ++n) {
           flood[n] = {.Number = n + 1, .HorizonNs = at + (60 * n + 59) * kMs, .First = 60 * n};
           for (int i = 0; i < 60; ++i) flood[n].List.push_back(key(at + (60 * n + i) * kMs));
         }
         return flood;
       },
       "mehr als 100 Eingaben je Sekunde"},
      {"a stamp below the promise",
       [&](std::int64_t at) {
         return std::vector<Inputs>{{.Number = 1, .HorizonNs = at + 900 * kMs},
                                    {.Number = 2, .HorizonNs = at + 900 * kMs, .List = {key(at)}}};
       },
       "eine Eingabe vor dem Versprechen"},
      {"a promise taken back",
       [&](std::int64_t at) {
         return std::vector<Inputs>{{.Number = 1, .HorizonNs = at + 900 * kMs},
                                    {.Number = 2, .HorizonNs = at + 800 * kMs}};
       },
       "das Versprechen wurde zurückgenommen"},
      {"a mouse off the screen",
       [&](std::int64_t at) {
         Inputs message{.Number = 1, .HorizonNs = at};
         message.List.push_back(
             {at, {.What = platform::MachineInput::Kind::MouseMove, .Col = 80, .Row = 3}});
         return std::vector<Inputs>{message};
       },
       "eine Eingabe, die keine Tastatur und keine Maus gibt"},
      {"inputs missing",
       [&](std::int64_t at) {
         return std::vector<Inputs>{{.Number = 1, .HorizonNs = at, .First = 5, .List = {key(at)}}};
       },
       "Eingaben fehlen"},
      {"thanks for nothing",
       [&](std::int64_t at) {
         return std::vector<Inputs>{{.Number = 1, .HorizonNs = at, .Received = 1000}};
       },
       "Bestätigung nie gesendeter Eingaben"},
  };
  for (const auto& c : cases) {
    TwinMachines twins({.GuestPlays = false});
    twins.HostKey(300, keys::kEnter);
    twins.SendToHost(2'100, [](const Welcome&) { return platform::net::Ready{}; });
    auto messages = std::make_shared<std::vector<Inputs>>();
    for (int i = 0; i < 2; ++i) {
      twins.SendToHost(3'000 + i, [&, i, messages](const Welcome& welcome) {
        if (messages->empty())
          *messages = c.messages(welcome.StartNs + welcome.DelayNs + 1'000 * kMs);
        return static_cast<std::size_t>(i) < messages->size()
                   ? platform::net::Message((*messages)[i])
                   : platform::net::Message(Inputs{});
      });
    }
    twins.Run();
    EXPECT_EQ(twins.Host().ExitCode, 1) << c.what;
    EXPECT_EQ(twins.Host().Outcome, Outcome::Refused) << c.what;
    EXPECT_EQ(twins.Host().Report, "Der Mitspieler hat Unzulässiges gesendet (" + c.reason + ").")
        << c.what;
    EXPECT_EQ(std::count(twins.HostFiles().begin(), twins.HostFiles().end(), "KAMSCORE.DAT"), 0)
        << c.what;
  }
}

}  // namespace
}  // namespace kamrel::testing
