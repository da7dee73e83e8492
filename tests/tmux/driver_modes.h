// What the terminal driver and the window driver do alike: the pages they
// show, the logs they write and the modes that only the backend tells apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/machine/platform.h"
#include "tests/tmux/test_pages.h"

namespace kamrel::testing::driver {

void Show(platform::Platform& p, const platform::test_pages::Page& page);
void Clear(platform::Platform& p);
// Characters on a row of the page, keeping its attributes.
void WriteText(platform::Platform& p, int row, std::string_view text);

// A line a time, flushed, for a test that reads the file while we run.
class FileLog {
 public:
  explicit FileLog(const std::string& name) : file_(std::fopen(name.c_str(), "w")) {}
  ~FileLog() {
    if (file_) std::fclose(file_);
  }
  FileLog(const FileLog&) = delete;
  FileLog& operator=(const FileLog&) = delete;
  template <typename... Args>
  void Line(const char* format, Args... args) {
    if (!file_) return;
    // (A format with nothing to fill in is written as it stands: Debian's
    // -Werror=format-security refuses it as a printf format.)
    if constexpr (sizeof...(Args) == 0) {
      std::fputs(format, file_);
    } else {
      std::fprintf(file_, format, args...);
    }
    std::fputc('\n', file_);
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
};

class BreakFlag final : public platform::InterruptHandler {
 public:
  void Interrupt() override { Pressed = true; }
  bool Pressed = false;
};

// The modes, each until 'q' unless it says otherwise.
// Every key as "word shift" into `file`.
void LogKeys(platform::Platform& p, const std::string& file);
// "present 0/1", then every mouse event with its motion into `file`.
void LogMouse(platform::Platform& p, const std::string& file);
// Waits for a key with the timer running at 1000 Hz; any key ends it.
void Idle(platform::Platform& p);
// A page that changes every 23 ms, as at the fastest level.
void Animate(platform::Platform& p);

}  // namespace kamrel::testing::driver
