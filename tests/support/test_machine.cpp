#include "tests/support/test_machine.h"

#include "platform/machine/run_program.h"

namespace kamrel::testing {

platform::HeadlessBackend::Options WithMouse() {
  platform::HeadlessBackend::Options options;
  options.Mouse = true;
  return options;
}

platform::HeadlessBackend::Options Monochrome() {
  platform::HeadlessBackend::Options options;
  options.Display = {platform::Adapter::Mda, 7, 80, 25};
  return options;
}

platform::ProcessContext DefaultContext() {
  platform::ProcessContext context;
  context.DataDirectories = {std::string(kShippedDataDir)};
  return context;
}

platform::ProcessContext ContextIn(const ScratchDir& dir) {
  platform::ProcessContext context = DefaultContext();
  context.WorkingDirectory = dir.Path().string();
  return context;
}

TestMachine::TestMachine(platform::HeadlessBackend::Options options,
                         platform::ProcessContext context)
    : backend(options), machine(backend, InDirectory(std::move(context))) {}

platform::ProcessContext TestMachine::InDirectory(platform::ProcessContext context) {
  if (context.WorkingDirectory.empty()) {
    directory_ = std::make_unique<ScratchDir>();
    context.WorkingDirectory = directory_->Path().string();
  }
  working_directory_ = context.WorkingDirectory;
  return context;
}

TestMachine::~TestMachine() {
  // The exit chain refers to the modules; they go first.
  machine.ExitProc = nullptr;
}

screen::ScreenModule& TestMachine::Screen() {
  if (!screen_) screen_ = std::make_unique<screen::ScreenModule>(machine);
  return *screen_;
}

toolkit::ToolkitModule& TestMachine::Toolkit() {
  if (!toolkit_) toolkit_ = std::make_unique<toolkit::ToolkitModule>(machine, Screen());
  return *toolkit_;
}

game::Game& TestMachine::Game() {
  if (!game_) game_ = std::make_unique<game::Game>(machine, Screen(), Toolkit());
  return *game_;
}

int TestMachine::Run(const std::function<void()>& body) {
  return platform::RunUntilEnd(machine, body).value_or(-1);
}

}  // namespace kamrel::testing
