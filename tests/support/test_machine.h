// A whole machine for a test: the headless platform and, as far as a test
// asks for them, the program's modules started in their order.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/key_codes.h"
#include "game/game.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/machine/platform.h"
#include "screen/screen_module.h"
#include "tests/support/scratch_dir.h"
#include "toolkit/toolkit_module.h"

namespace kamrel::testing {

// A headless machine with a mouse driver.
platform::HeadlessBackend::Options WithMouse();
// A headless machine on a monochrome display (MDA, mode 7).
platform::HeadlessBackend::Options Monochrome();
// What a test's program starts with: the shipped data files where an
// installed program finds its own.
platform::ProcessContext DefaultContext();
// The same, working in `dir`.
platform::ProcessContext ContextIn(const ScratchDir& dir);
inline constexpr std::string_view kShippedDataDir = KAMREL_DATA_DIR;

class TestMachine {
 public:
  // A program whose context names no working directory works in a fresh
  // directory of its own, so that the files one test leaves never reach another.
  explicit TestMachine(platform::HeadlessBackend::Options options = {},
                       platform::ProcessContext context = DefaultContext());
  ~TestMachine();

 private:
  // Made before the machine, which works in it, and gone after it.
  std::unique_ptr<ScratchDir> directory_;
  std::string working_directory_;

 public:
  platform::HeadlessBackend backend;
  platform::Platform machine;

  // Start-ups; each starts what it stands on first.
  screen::ScreenModule& Screen();
  toolkit::ToolkitModule& Toolkit();
  game::Game& Game();

  // Runs `body` under the program's top level and gives the exit code; -1
  // when `body` returns without ending the program.
  int Run(const std::function<void()>& body);
  // The directory the program works in.
  const std::string& WorkingDirectory() const { return working_directory_; }

 private:
  platform::ProcessContext InDirectory(platform::ProcessContext context);

  std::unique_ptr<screen::ScreenModule> screen_;
  std::unique_ptr<toolkit::ToolkitModule> toolkit_;
  std::unique_ptr<game::Game> game_;
};

}  // namespace kamrel::testing
