#include "platform/net/lockstep_backend.h"

#include <gtest/gtest.h>

#include <random>

#include "base/key_codes.h"
#include "game/program.h"
#include "platform/headless_backend.h"
#include "platform/page_text.h"
#include "platform/replay_backend.h"
#include "platform/run_program.h"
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
        p.DeliverKey('n');
      } else if (Shows(p, "Punkte:") && !Shows(p, "Top")) {
        p.DeliverKey(keys::kEsc);
      } else {
        p.DeliverKey(keys::kEnter);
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

}  // namespace
}  // namespace kamrel::testing
