// The I/O error texts loaded from any bytes: once silently, as the program
// starts, and once in dialog mode with every stop box answered, so that the
// texts of malformed lines are drawn too.

#include <stdlib.h>

#include <algorithm>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kamrel;
  static const ScratchDirectory scratch;
  const std::string& dir = scratch.path;
  if (dir.empty()) return 0;
  std::ofstream(dir + "/FILEIO.ERR", std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  platform::HeadlessBackend backend;
  platform::ProcessContext context;
  context.WorkingDirectory = dir;
  platform::Platform machine(backend, context);
  {
    screen::ScreenModule screen(machine);
    toolkit::ToolkitModule toolkit(machine, screen);
    toolkit.files.ReportMode = windows::kReportSilent;
    toolkit.windows.InitWindows();

    toolkit.files.ReportMode = windows::kReportDialog;
    const auto lines = std::count(data, data + size, '\n') + std::count(data, data + size, '\r');
    for (std::int64_t i = 1; i <= lines + 3; ++i) backend.Char(100 * i, 'n');
    std::unique_ptr<windows::ErrorTextList> list;
    try {
      toolkit.error_texts.LoadErrorTexts(list, "", windows::kErrorTextFile);
    } catch (const platform::HeadlessStall&) {
      // More boxes than answers cannot happen; if it does, the fuzzer sees no crash to report.
      __builtin_trap();
    }
    machine.ExitProc = nullptr;  // the exit chain refers to the modules, which go first
  }
  return 0;
}
