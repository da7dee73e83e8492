// What the platform gives recordings and replays: a tap that sees every
// input before the platform takes it and may keep it out, and a seed fixed
// by the process in place of the time of day.
#include <gtest/gtest.h>

#include "platform/backends/headless/headless_backend.h"
#include "platform/machine/platform.h"

namespace kamrel::platform {
namespace {

class Tap final : public InputTap {
 public:
  bool Take(const MachineInput& input) override {
    seen.push_back(input);
    return pass;
  }
  std::vector<MachineInput> seen;
  bool pass = true;
};

TEST(ReplayHooks, TheTapSeesEveryInputAndMayKeepItOut) {
  HeadlessBackend::Options options;
  options.Mouse = true;
  for (const bool pass : {true, false}) {
    HeadlessBackend backend(options);
    Platform machine(backend, {});
    machine.MouseReset();
    Tap tap;
    tap.pass = pass;
    machine.SetInputTap(&tap);
    machine.Deliver(MachineInput::Key(0x1E61, 0x20));
    machine.Deliver(MachineInput::Break());
    machine.Deliver(MachineInput::MouseAt(3, 4));
    machine.Deliver(MachineInput::MouseAt(3, 4));    // no move: nothing to see
    machine.Deliver(MachineInput::MouseAt(200, 4));  // held to the screen
    machine.Deliver(MachineInput::MouseButton(true, true));
    using Kind = MachineInput::Kind;
    const MachineInput key{.What = Kind::Key, .Word = 0x1E61, .Shift = 0x20};
    const MachineInput ctrl_break{.What = Kind::Break};
    const MachineInput move{.What = Kind::MouseMove, .Col = 3, .Row = 4};
    const MachineInput edge{.What = Kind::MouseMove, .Col = 79, .Row = 4};
    const MachineInput click{.What = Kind::MouseButton, .Right = true, .Pressed = true};
    // A move kept out never happened, so the same move is news again.
    const std::vector<MachineInput> taken = {key, ctrl_break, move, edge, click};
    const std::vector<MachineInput> kept_out = {key, ctrl_break, move, move, edge, click};
    EXPECT_EQ(tap.seen, pass ? taken : kept_out);
    std::int16_t dx = 0, dy = 0;
    machine.MouseReadMotion(dx, dy);
    EXPECT_EQ(machine.KeyWaiting(), pass);
    EXPECT_EQ(dx != 0, pass);
  }
}

TEST(ReplayHooks, AFixedSeedStandsInForTheTimeOfDay) {
  HeadlessBackend::Options options;
  options.Start.Time = {12, 34, 56, 78};
  HeadlessBackend clock(options);
  Platform by_time(clock, {});
  by_time.Randomize();
  EXPECT_EQ(by_time.Random().RandSeed, Platform::SeedFromTime({12, 34, 56, 78}));

  HeadlessBackend again(options);
  ProcessContext fixed;
  fixed.RandomSeed = 1993;
  Platform by_seed(again, fixed);
  by_seed.Randomize();
  EXPECT_EQ(by_seed.Random().RandSeed, 1993u);
}

}  // namespace
}  // namespace kamrel::platform
