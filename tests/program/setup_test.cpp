// tools/setup while another package manager holds apt's locks, with
// stand-ins for the package tools on the PATH: the machine's own packages
// stay as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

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

}  // namespace
}  // namespace kamrel::platform
