#include "platform/machine/run_program.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/backends/headless/headless_backend.h"

namespace kamrel::platform {
namespace {

struct RunCase {
  const char* name;
  void (*program)(Platform& machine);
  bool older_procedure_throws;
  int exit_code;
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunProgramTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunProgramTest, EveryEndingRunsTheWholeExitChainAndGivesTheTerminalBack) {
  const RunCase& c = GetParam();
  HeadlessBackend backend;
  Platform machine(backend, {});
  std::string log;
  // Each procedure links its predecessor back first, as the program's do.
  machine.ExitProc = [&] { log += "oldest "; };
  ExitProcedure oldest = std::move(machine.ExitProc);
  machine.ExitProc = [&, oldest] {
    machine.ExitProc = oldest;
    log += "older ";
    if (c.older_procedure_throws) throw std::runtime_error("older");
  };
  ExitProcedure older = std::move(machine.ExitProc);
  machine.ExitProc = [&, older] {
    machine.ExitProc = older;
    log += "newest ";
  };

  EXPECT_EQ(RunProgram(machine, c.program), c.exit_code);
  EXPECT_EQ(log, "newest older oldest ");
  EXPECT_TRUE(backend.Ended());  // the terminal's restore runs last of all
  EXPECT_EQ(backend.ExitCode(), c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, RunProgramTest,
    ::testing::Values(RunCase{"Returns", [](Platform&) {}, false, 0},
                      RunCase{"Halts", [](Platform& machine) { machine.Halt(0x0107); }, false, 7},
                      RunCase{"ThrowsAStandardException",
                              [](Platform&) { throw std::out_of_range("index"); }, false,
                              Platform::kFaultExitCode},
                      RunCase{"ThrowsSomethingElse", [](Platform&) { throw 42; }, false,
                              Platform::kFaultExitCode},
                      RunCase{"AnExitProcedureThrows", [](Platform& machine) { machine.Halt(0); },
                              true, Platform::kFaultExitCode}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunProgram, APartOfTheProgramThatReturnsLeavesTheMachineRunning) {
  HeadlessBackend backend;
  Platform machine(backend, {});
  bool ran = false;
  machine.ExitProc = [&] { ran = true; };
  EXPECT_EQ(RunUntilEnd(machine, [] {}), std::nullopt);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(backend.Ended());
  EXPECT_EQ(RunUntilEnd(machine, [] { throw std::runtime_error("later"); }),
            Platform::kFaultExitCode);
  EXPECT_TRUE(ran);
}

TEST(RunProgram, SaysWhatFailedOnStandardError) {
  HeadlessBackend backend;
  Platform machine(backend, {});
  ::testing::internal::CaptureStderr();
  RunProgram(machine, [](Platform&) { throw std::runtime_error("kaputt"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Interner Fehler: kaputt\n");
}

}  // namespace
}  // namespace kamrel::platform
