// A program on a pseudo-terminal of the caller's own, for what tmux cannot
// show: a terminal that stops reading, the exact bytes a program writes,
// the moment its first frame arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kamrel::platform::testing {

class PtyProcess {
 public:
  // Starts `argv` (no shell) in a session of its own whose controlling
  // terminal is a new pseudo-terminal of `cols` × `rows`; `environment`
  // ("NAME=value") is added to ours.
  PtyProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             int cols = 80, int rows = 25);
  // The same for `program`, run in a copy of this process, which ends with
  // the code it returns: for a test that builds its program of the parts.
  explicit PtyProcess(const std::function<int()>& program, int cols = 80, int rows = 25);
  // Kills the program if it still runs.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  int Pid() const { return pid_; }
  // When the program was started, on the steady clock.
  std::chrono::steady_clock::time_point StartTime() const { return start_; }

  // Reads what the program writes until `done` holds for all read so far,
  // or `timeout` passes; the last answer.
  bool ReadUntil(const std::function<bool(const std::string&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  const std::string& Output() const { return output_; }
  // Reads until the program has ended and returns its wait status, or
  // nothing when it is still running after `timeout`. With `read` false
  // nothing is read meanwhile: the terminal stands still.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          bool read = true);

  void Write(std::string_view bytes) const;
  // A new size, and SIGWINCH to the program, as a terminal window resized.
  void Resize(int cols, int rows) const;
  void Signal(int signal) const;
  // The terminal's settings as the program left them: local flags.
  std::uint32_t LocalModes() const;

 private:
  bool OpenTerminal(int cols, int rows, std::string& slave);
  // Starts the child on `slave`, which becomes what `become` makes of it.
  void Spawn(const std::string& slave, const std::function<void()>& become);
  void ReadAvailable(int timeout_ms);

  int master_ = -1;
  int pid_ = -1;
  std::optional<int> status_;
  std::chrono::steady_clock::time_point start_;
  std::string output_;
};

}  // namespace kamrel::platform::testing
