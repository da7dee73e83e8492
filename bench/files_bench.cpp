// What the file work of the windows module costs: loading the I/O error
// texts (the shipped file, and a junk file of megabytes that must load in
// bounded time), and bringing back a window whose image went to a swap file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "platform/backends/headless/headless_backend.h"
#include "platform/machine/platform.h"
#include "screen/screen_module.h"
#include "tests/tmux/tmux_session.h"
#include "toolkit/toolkit_module.h"

namespace kamrel::windows {
namespace {

using platform::testing::ScratchDirectory;

// The program's modules on the headless platform, working in `dir`.
struct Machine {
  explicit Machine(const ScratchDirectory& dir) : machine(backend, Context(dir)) {
    toolkit.files.ReportMode = kReportSilent;
    toolkit.windows.InitWindows();
  }
  ~Machine() { machine.ExitProc = nullptr; }

  static platform::ProcessContext Context(const ScratchDirectory& dir) {
    platform::ProcessContext context;
    context.WorkingDirectory = std::filesystem::path(dir.File("")).parent_path().string();
    return context;
  }

  platform::HeadlessBackend backend;
  platform::Platform machine;
  screen::ScreenModule screen{machine};
  toolkit::ToolkitModule toolkit{machine, screen};
};

void LoadFile(benchmark::State& state, const std::string& bytes) {
  const ScratchDirectory dir;
  std::ofstream(dir.File("FILEIO.ERR"), std::ios::binary) << bytes;
  Machine m(dir);
  for (auto _ : state) {
    std::unique_ptr<ErrorTextList> list;
    m.toolkit.error_texts.LoadErrorTexts(list, "", kErrorTextFile);
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void ShippedErrorTexts(benchmark::State& state) {
  std::ifstream in(KAMREL_DATA_FILE, std::ios::binary);
  LoadFile(state, {std::istreambuf_iterator<char>(in), {}});
}
BENCHMARK(ShippedErrorTexts)->Unit(benchmark::kMicrosecond);

void JunkErrorTexts(benchmark::State& state) {
  std::mt19937 random(1993);
  std::string junk(static_cast<std::size_t>(state.range(0)) << 20, '\0');
  for (char& c : junk) c = static_cast<char>(random() % 64 == 0 ? '\n' : random() % 256);
  LoadFile(state, junk);
}
BENCHMARK(JunkErrorTexts)->Arg(8)->Unit(benchmark::kMillisecond);

// Four windows where the heap holds three: selecting the one swapped out
// reads its image back and writes another window's to a swap file.
void SelectSwappedWindow(benchmark::State& state) {
  const ScratchDirectory dir;
  Machine m(dir);
  WindowStack& windows = m.toolkit.windows;
  const std::int32_t record = windows.WindowMemUsed - windows.ImageSize;
  std::int16_t handles[] = {windows.OpenWindow(5, 4, 40, 12, "A"),
                            windows.OpenWindow(30, 8, 40, 12, "B"),
                            windows.OpenWindow(20, 15, 40, 8, "C"), 0};
  windows.HeapReserve = m.machine.Heap().MemAvail() - 4 * record;
  handles[3] = windows.OpenWindow(50, 2, 20, 5, "D");
  for (auto _ : state) {
    for (std::int16_t h : handles) {
      WindowRec* w = nullptr;
      if (windows.FindWindow(h, w) && w->Swapped) {
        if (!windows.SelectWindow(h)) state.SkipWithError("no room to bring a window back");
        break;
      }
    }
  }
}
BENCHMARK(SelectSwappedWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kamrel::windows
