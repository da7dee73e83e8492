// The I/O error texts loaded from any bytes: all of them silently, and their
// first lines again in dialog mode, every stop box answered, so that the
// texts of malformed lines are drawn too. Only the first: a box costs a
// hundred times a line, and what it shows does not depend on how many
// lines came before.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "platform/backends/headless/headless_backend.h"
#include "tests/support/test_machine.h"

namespace {

using namespace kamrel;

// Answers whatever box waits for a key, as long as the run lasts.
void AnswerEveryBox(platform::HeadlessBackend& backend) {
  backend.At(backend.NowMs() + 100, [&backend](platform::Platform& p) {
    if (p.KeyBuffer().Empty()) p.Deliver(platform::MachineInput::Key('n', 0));
    AnswerEveryBox(backend);
  });
}

// One machine for the whole run: starting one costs far more than a load.
// Its working directory is empty at start, and a load looks there first.
testing::TestMachine& Machine() {
  static testing::TestMachine m;
  static const bool started = [] {
    m.Toolkit().files.ReportMode = windows::kReportSilent;
    m.Toolkit().windows.InitWindows();
    AnswerEveryBox(m.backend);
    return true;
  }();
  (void)started;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing::TestMachine& m = Machine();
  const std::string file = m.WorkingDirectory() + "/FILEIO.ERR";
  const auto load = [&](std::uint8_t mode, std::size_t length) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    m.Toolkit().files.ReportMode = mode;
    std::unique_ptr<windows::ErrorTextList> list;
    m.Toolkit().error_texts.LoadErrorTexts(list, "", windows::kErrorTextFile);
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
