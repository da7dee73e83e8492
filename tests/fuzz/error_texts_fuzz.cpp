// The I/O error texts loaded from any bytes: all of them silently, and their
// first lines again in dialog mode, every stop box answered, so that the
// texts of malformed lines are drawn too. Only the first: a box costs a
// hundred times a line, and what it shows does not depend on how many
// lines came before.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/headless_backend.h"
#include "platform/platform.h"
#include "screen/screen_module.h"
#include "toolkit/toolkit_module.h"

namespace {

using namespace kamrel;

// One directory for the whole run, removed when it ends.
struct ScratchDirectory {
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kamrel-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// Answers whatever box waits for a key, as long as the run lasts.
void AnswerEveryBox(platform::HeadlessBackend& backend) {
  backend.At(backend.NowMs() + 100, [&backend](platform::Platform& p) {
    if (p.KeyBuffer().Empty()) p.DeliverKey('n', 0);
    AnswerEveryBox(backend);
  });
}

// One machine for the whole run: starting one costs far more than a load.
struct Machine {
  explicit Machine(const std::string& dir)
      : context(InDirectory(dir)),
        machine(backend, context),
        screen(machine),
        toolkit(machine, screen) {
    toolkit.files.ReportMode = windows::kReportSilent;
    toolkit.windows.InitWindows();
    AnswerEveryBox(backend);
  }
  // The exit chain refers to the modules, which go first.
  ~Machine() { machine.ExitProc = nullptr; }

  static platform::ProcessContext InDirectory(const std::string& dir) {
    platform::ProcessContext c;
    c.WorkingDirectory = dir;
    return c;
  }

  platform::HeadlessBackend backend;
  platform::ProcessContext context;
  platform::Platform machine;
  screen::ScreenModule screen;
  toolkit::ToolkitModule toolkit;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchDirectory scratch;
  if (scratch.path.empty()) return 0;
  static Machine m(scratch.path);
  const auto load = [&](std::uint8_t mode, std::size_t length) {
    std::ofstream(scratch.path + "/FILEIO.ERR", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    m.toolkit.files.ReportMode = mode;
    std::unique_ptr<windows::ErrorTextList> list;
    m.toolkit.error_texts.LoadErrorTexts(list, "", windows::kErrorTextFile);
  };
  load(windows::kReportSilent, size);

  constexpr int kLinesInBoxes = 8;
  std::size_t length = 0;
  for (int ends = 0; length < size && ends < kLinesInBoxes; ++length) {
    if (data[length] == '\n' || data[length] == '\r') ++ends;
  }
  load(windows::kReportDialog, length);
  // An answer given after the last box must not reach the next input's first.
  while (!m.machine.KeyBuffer().Empty()) m.machine.ReadKey();
  return 0;
}
