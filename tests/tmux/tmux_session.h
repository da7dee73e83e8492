// A tmux server of its own with one detached session, for running a program
// in a real terminal and reading back what the terminal shows.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kamrel::platform::testing {

// Runs a program (no shell) and returns what it wrote to stdout.
std::string RunProgram(const std::vector<std::string>& argv, int* status = nullptr);
// Runs `command` under sh and returns its stdout and stderr together, with
// its exit code (-1 when a signal ended it).
std::string RunShell(const std::string& command, int* exit_code = nullptr);

class TmuxSession {
 public:
  static bool Available();

  // A session of `cols` × `rows` whose pane runs `command` under sh; the
  // pane stays when the command ends, so that its last screen can be read.
  TmuxSession(int cols, int rows, const std::string& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux with the session's server; returns its stdout.
  std::string Tmux(std::vector<std::string> args) const;
  // The pane's screen as text lines, with SGR sequences when `escapes`.
  std::string Capture(bool escapes = false) const;
  std::string Format(std::string_view format) const;
  void SendKeys(const std::vector<std::string>& keys) const;
  void SendLiteral(std::string_view text) const;
  // One character at a time, as a person types: a program that reads keys
  // between its waits takes each before the next comes.
  void Type(std::string_view text,
            std::chrono::milliseconds gap = std::chrono::milliseconds(40)) const;
  void Resize(int cols, int rows) const;
  // Whether the pane shows `text` now, and a wait until it does.
  bool Shows(std::string_view text) const;
  bool WaitFor(std::string_view text,
               std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  std::string socket_;
};

// Plays the game in `pane` from wherever its start is to the question
// " Noch ein Spiel": Enter at the level prompt and Esc at once, a key past
// the title, the tune and the Top Twenty, and "n" to every retry dialog
// that shows `refused` (when given). False when the question does not come.
bool PlayToTheQuestion(const TmuxSession& pane, std::string_view refused = {});

// The text that `file` (a FILEIO.ERR) gives for a DOS error code, as the
// terminal shows it: in UTF-8, without its indent; "" when it has none.
std::string ErrorText(const std::string& file, int code);

// Polls `done` until it holds or `timeout` passes; the last answer.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A file's content, "" when it does not exist.
std::string ReadFile(const std::string& path);

// A fresh directory for one test's files, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace kamrel::platform::testing
