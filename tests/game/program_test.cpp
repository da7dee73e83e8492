#include "game/program.h"

#include <gtest/gtest.h>

#include "tests/support/test_machine.h"

namespace kamrel::game {
namespace {

// A short run: a key on the title, the level prompt taken as it is, the
// game ended with Esc, a key after the tune and one on the Top Twenty, no
// further game.
void ScriptShortRun(platform::HeadlessBackend& backend) {
  backend.Char(0, ' ');
  backend.Char(1'000, keys::kEnter);
  backend.Char(2'000, keys::kEsc);
  backend.Char(20'000, ' ');
  backend.Char(25'000, ' ');
  backend.Char(30'000, 'n');
}

// Puts a recording procedure at the head of the exit chain, ahead of what
// is there.
void InstallProbe(platform::Platform& machine, std::string& log, std::string name) {
  platform::ExitProcedure before = std::move(machine.ExitProc);
  machine.ExitProc = [&machine, &log, name, before] {
    log += name + " ";
    machine.ExitProc = before;
  };
}

TEST(Program, StartsInOrderAndEndsWithExitCodeZero) {
  testing::TestMachine m;
  std::string log;
  InstallProbe(m.machine, log, "runtime");
  m.Screen();
  InstallProbe(m.machine, log, "after-screen");
  m.Toolkit();
  ScriptShortRun(m.backend);
  const int code = m.Run([&] { m.Game().RunGames(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(log, "after-screen runtime ");  // the toolkit's own ran first, then the screen's
  EXPECT_TRUE(m.machine.Blink());           // put back by the toolkit's exit
  EXPECT_EQ(m.machine.TimerDivisor(0), 0);  // the standard rate again
}

TEST(Program, EndsThroughTheExitProcedures) {
  testing::ScratchDir directory;
  platform::HeadlessBackend backend;
  platform::ProcessContext context;
  context.WorkingDirectory = directory.Path().string();
  platform::Platform machine(backend, context);
  ScriptShortRun(backend);
  EXPECT_THROW(RunKamrel(machine), platform::ProgramEnded);
  EXPECT_TRUE(backend.Ended());
  EXPECT_EQ(backend.ExitCode(), 0);
}

TEST(Program, ShowAdapterPrintsTheReportAndEndsBeforeTheGame) {
  platform::HeadlessBackend backend;
  platform::ProcessContext context;
  context.Arguments = {"/ShowAdapter"};
  platform::Platform machine(backend, context);
  EXPECT_THROW(RunKamrel(machine), platform::ProgramEnded);
  EXPECT_EQ(backend.ExitCode(), 0);
  const std::vector<std::uint8_t>& page = backend.LastPage();
  std::string row2(page.size() / 50, ' ');
  for (int col = 0; col < 80; ++col) row2[col] = static_cast<char>(page[(80 + col) * 2]);
  EXPECT_EQ(row2.substr(0, 17), "  BS-Adapter: VGA");
}

}  // namespace
}  // namespace kamrel::game
