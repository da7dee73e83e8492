// The CPU time the benchmarks weigh a process by.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace kamrel::bench {

// CPU time of a process, all its threads, in seconds, from the
// scheduler's nanosecond counts.
inline double CpuSeconds(int pid) {
  long long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    long long ns = 0;
    if (schedstat >> ns) total += ns;
  }
  return static_cast<double>(total) / 1e9;
}

}  // namespace kamrel::bench
