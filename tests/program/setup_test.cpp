// tools/setup by purpose, and while another package manager holds apt's
// locks, with stand-ins for the package tools on the PATH: the machine's own
// packages stay as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::ReadFile;
using testing::RunShell;
using testing::ScratchDirectory;

class Setup : public ::testing::Test {
 protected:
  void Tool(const std::string& name, const std::string& script) {
    const std::string path = bin_.File(name);
    std::ofstream(path) << "#!/bin/sh\n" << script;
    chmod(path.c_str(), 0755);
  }

  ScratchDirectory bin_;
  ScratchDirectory state_;
};

// The package lists are locked for the first try of the update, and apt
// waits for its dpkg lock itself when told to: the set-up waits, says so,
// and installs what is missing.
TEST_F(Setup, WaitsForTheLockOfAnotherPackageManager) {
  const std::string log = state_.File("apt-get.log");
  const std::string tried = state_.File("tried");
  Tool("id", "echo 0\n");
  Tool("sleep", "exit 0\n");
  // Everything is there but the console fonts.
  Tool("dpkg-query",
       "case \"$*\" in *console-data*) exit 1;; esac\n"
       "printf 'install ok installed'\n");
  Tool("apt-get", "echo \"$DEBIAN_FRONTEND $*\" >> " + log +
                      "\n"
                      "if [ \"$1\" = update ] && [ ! -e " +
                      tried +
                      " ]; then\n"
                      "  touch " +
                      tried +
                      "\n"
                      "  echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by "
                      "process 99 (apt-get)' >&2\n"
                      "  exit 100\n"
                      "fi\n");
  int code = -1;
  const std::string said = RunShell(
      "PATH=" + bin_.Path() + ":$PATH " + std::string(KAMREL_SOURCE_DIR) + "/tools/setup", &code);
  EXPECT_EQ(code, 0) << said;
  EXPECT_NE(said.find("another package manager holds apt's lock; waiting"), std::string::npos)
      << said;
  EXPECT_EQ(ReadFile(log),
            "noninteractive update -q\n"
            "noninteractive update -q\n"
            "noninteractive install -y -q -o DPkg::Lock::Timeout=600 console-data\n");
}

// Each part installs what its purpose needs, the first README command's
// (no part named) only what building and playing takes.
TEST_F(Setup, EachPartInstallsWhatItsPurposeNeeds) {
  const std::string log = state_.File("apt-get.log");
  Tool("id", "echo 0\n");
  Tool("dpkg-query", "exit 1\n");  // nothing is installed
  Tool("apt-get", "[ \"$1\" = install ] && echo \"$*\" >> " + log + "\nexit 0\n");
  const std::vector<std::string> play = {"g++",         "cmake",       "ninja-build",
                                         "libsdl2-dev", "zlib1g-dev",  "console-data",
                                         "unifont",     "libenet-dev", "libsodium-dev"};
  const std::vector<std::string> web = {"emscripten", "python3"};
  const std::vector<std::string> package = {"dpkg-dev", "libpng-dev", "debhelper"};
  const std::vector<std::string> test = {"libgtest-dev", "tmux",        "xvfb",
                                         "clang-format", "lintian",     "chromium",
                                         "clang",        "debootstrap", "libbenchmark-dev"};
  const std::vector<std::string> debian = {"sbuild", "mmdebstrap", "autopkgtest",
                                           "diffoscope-minimal"};
  const struct {
    const char* parts;
    std::vector<const std::vector<std::string>*> in, out;
  } cases[] = {
      {"", {&play}, {&web, &package, &test, &debian}},
      {"web", {&play, &web}, {&package, &test, &debian}},
      {"package", {&play, &package}, {&web, &test, &debian}},
      {"test", {&play, &web, &package, &test}, {&debian}},
      {"web package", {&play, &web, &package}, {&test, &debian}},
      {"debian", {&play, &package, &debian}, {&web, &test}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parts);
    std::remove(log.c_str());
    int code = -1;
    const std::string said =
        RunShell("PATH=" + bin_.Path() + ":$PATH " + std::string(KAMREL_SOURCE_DIR) +
                     "/tools/setup " + c.parts,
                 &code);
    EXPECT_EQ(code, 0) << said;
    std::string installed;
    std::getline(std::istringstream(ReadFile(log)), installed);
    installed += " ";
    for (const auto* names : c.in) {
      for (const std::string& name : *names) {
        EXPECT_NE(installed.find(" " + name + " "), std::string::npos) << name << ": " << installed;
      }
    }
    for (const auto* names : c.out) {
      for (const std::string& name : *names) {
        EXPECT_EQ(installed.find(" " + name + " "), std::string::npos) << name << ": " << installed;
      }
    }
  }

  int code = -1;
  std::remove(log.c_str());
  const std::string said = RunShell(
      "PATH=" + bin_.Path() + ":$PATH " + std::string(KAMREL_SOURCE_DIR) + "/tools/setup all",
      &code);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(said, "usage: tools/setup [web|package|test|debian]...\n");
  EXPECT_EQ(ReadFile(log), "");
}

// The test command's build stops where a part is missing and names it with
// the part of tools/setup that installs it; another build leaves it out
// and says so.
TEST(Parts, TheTestBuildNeedsEveryPartAndAnotherSaysWhatItLeftOut) {
  const ScratchDirectory build;
  const std::string configure = std::string(KAMREL_CMAKE) + " -S " + KAMREL_SOURCE_DIR + " -B " +
                                build.Path() +
                                " -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON "
                                "-DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DKAMREL_EVERY_PART=";
  const std::string benchmarks =
      "the benchmarks of Google Benchmark (libbenchmark-dev: tools/setup test)";
  const std::string pictures = "package's tests (libpng-dev: tools/setup package)";
  int code = -1;
  std::string said = RunShell(configure + "ON", &code);
  EXPECT_NE(code, 0);
  EXPECT_NE(said.find("kamrel: this build needs every part, and these are missing:"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find(benchmarks), std::string::npos) << said;
  EXPECT_NE(said.find(pictures), std::string::npos) << said;

  said = RunShell(configure + "OFF", &code);
  EXPECT_EQ(code, 0) << said;
  EXPECT_NE(said.find("kamrel: left out, or skipped by the tests:"), std::string::npos) << said;
  EXPECT_NE(said.find(benchmarks), std::string::npos) << said;
  EXPECT_NE(said.find(pictures), std::string::npos) << said;
}

// A test whose part of the install is missing (tmux, not on the PATH here)
// skips in a run of what is there, and fails in one that requires every part.
TEST(MissingPart, SkipsOrFailsWhereTheRunRequiresEveryPart) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string test = "CommandLine.AnswersInATerminalWithoutTakingIt";
  const struct {
    const char* environment;
    int exit_code;
    std::string said;
  } cases[] = {
      {"", 0, "[  SKIPPED ] " + test},
      {"KAMREL_EVERY_PART=1", 1,
       "this run requires every part (tools/setup test)\ntmux is not installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    int code = -1;
    const std::string said = RunShell(std::string("env -u KAMREL_EVERY_PART ") + c.environment +
                                          " PATH=/nonexistent " + self + " --gtest_filter=" + test,
                                      &code);
    EXPECT_EQ(code, c.exit_code) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace kamrel::platform
