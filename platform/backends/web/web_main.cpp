#include "platform/backends/web/web_main.h"

#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/backends/web/baked_font.h"
#include "platform/machine/run_program.h"

namespace kamrel::platform {

namespace {

// The page's own file system: the program's working directory, and the
// data files built into the page.
constexpr const char* kWorkingDirectory = "/kamrel/";
constexpr const char* kDataDirectory = "/kamrel-data/";

EM_JS(void, kamrel_refused, (int code), { Module.kamrel.refused(code); });

}  // namespace

ProcessContext PageProcess(const PageOptions& options) {
  ProcessContext process;
  process.Environment = options.Environment;
  process.WorkingDirectory = kWorkingDirectory;
  process.DataDirectories = {kDataDirectory};
  return process;
}

int RunInPage(ProcessContext process, const std::function<void(Platform&)>& program,
              const PageOptions& options, const PageLayer& layer) {
  // emscripten starts with every permission masked out: files would be
  // made with mode 0.
  ::umask(022);
  ::mkdir(kWorkingDirectory, 0755);
  WebBackend page(BakedVgaFont(), options.Monochrome);
  PlatformBackend* runs_on = layer ? layer(page, process) : &page;
  if (runs_on == nullptr) return EndPageUnrun(1);
  Platform platform(*runs_on, std::move(process));
  // Only the page's own program keeps its files in the browser's storage.
  if (runs_on == &page) platform.Files().TakeMirrored(page.Storage().Stored());
  return RunProgram(platform, program);
}

int EndPageUnrun(int exit_code) {
  kamrel_refused(exit_code);
  return exit_code;
}

}  // namespace kamrel::platform
