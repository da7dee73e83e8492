/*
 * Collects what the process was started with into one ProcessContext of its own copies.
 */
#include "platform/machine/current_process.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/host/data_directories.h"

extern char** environ;

namespace kamrel::platform {

ProcessContext CurrentProcess(std::vector<std::string> arguments) {
  ProcessContext context;
  context.Arguments = std::move(arguments);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    context.Environment.emplace_back(*entry);
  }
  // Given null and 0, getcwd allocates the text itself, hence the free. If it fails,
  // WorkingDirectory is left unset.
  if (char* cwd = getcwd(nullptr, 0)) {
    context.WorkingDirectory = cwd;
    std::free(cwd);
  }
  context.DataDirectories = InstalledDataDirectories();
  return context;
}

}  // namespace kamrel::platform
