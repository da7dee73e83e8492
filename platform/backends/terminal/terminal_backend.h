// platform/backends/terminal/: the terminal backend -- key decoder, renderer, signals, the
// terminal itself, and the program's start in a terminal.
//
// The platform on a real terminal: raw mode on the controlling terminal,
// the page drawn on the alternate screen, keys and the mouse from the
// terminal's input, the speaker through the sound device. The terminal is
// given back as it was on every way out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/backends/terminal/key_decoder.h"
#include "platform/backends/terminal/terminal_renderer.h"
#include "platform/machine/platform_backend.h"

namespace kamrel::platform {

class SpeakerAudio;
class TerminalSignals;

struct TerminalOptions {
  bool Monochrome = false;  // report a monochrome display and draw without colour
  int EscTimeoutMs = 50;    // how long Esc waits to be the start of a sequence
  bool Audio = true;
};

class TerminalBackend final : public PlatformBackend {
 public:
  // Takes over the controlling terminal; null with `error` set when there is none.
  static std::unique_ptr<TerminalBackend> Open(const TerminalOptions& options, std::string& error);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void Attach(Platform& platform) override;
  void Detach() override;
  DisplayConfig Display() const override;
  bool MousePresent() const override { return profile_.Mouse; }
  bool OwnPointer() const override { return true; }
  std::int64_t NowNs() override;
  CivilTime LocalTime(std::int64_t now_ns) override;
  void Wait(std::int64_t deadline_ns, bool timed) override;
  void Poll() override;
  bool WakeOnReadable(int fd) override;
  void Present(const ScreenFrame& frame) override;
  void Tone(std::uint16_t hz) override;
  bool SpeakerAudible() const override;
  void Ending(const ScreenFrame& last_page, int exit_code) override;

  // SIGTERM or SIGHUP when one of them ended the program, else 0.
  int EndingSignal() const { return ending_signal_; }
  // A directory that goes with the run (a replay's): a crash removes it
  // with all it holds.
  void SetScratchDirectory(const std::string& path);

 private:
  TerminalBackend(const TerminalOptions& options, int tty_fd, TerminalProfile profile);

  void TakeScreen();
  void GiveBackScreen();
  void Write(std::string_view bytes);
  // Until the terminal takes bytes again; false when a signal came first.
  bool WaitWritable();
  // Delivers the input read and handles the signals noted, after a look at
  // the terminal when `look`; true when something was delivered.
  bool Service(bool look);
  // Waits until the terminal or the signal pipe has something, or until
  // `until_raw_ns`, and takes in what they have; true when they had anything.
  bool Look(std::int64_t until_raw_ns);
  bool HandleSignals(unsigned pending);
  void ReadInput(std::uint32_t events);
  bool Deliver(MachineInput input);
  void Suspend();
  void EndProgram(int signal);
  void CheckSize();
  void Flush(std::int64_t raw_ns);
  bool BlinkShown(std::int64_t raw_ns) const;
  // The sound device, looked for on first use.
  SpeakerAudio& Speaker() const;
  void PauseClock();
  void ResumeClock();

  int tty_fd_;
  int epoll_fd_ = -1;  // the terminal, the signal pipe and a watched descriptor
  int watched_fd_ = -1;
  bool watched_ready_ = false;  // the watched descriptor woke the wait
  TerminalProfile profile_;
  std::unique_ptr<TerminalSignals> signals_;
  TerminalRenderer renderer_;
  KeyDecoder decoder_;
  bool audio_;
  mutable std::unique_ptr<SpeakerAudio> speaker_;
  Platform* platform_ = nullptr;
  std::string modes_on_;
  std::string modes_off_;

  unsigned pending_ = 0;        // signals taken from the pipe, not yet handled
  std::int64_t looked_ns_ = 0;  // when the terminal and the pipe were last polled
  bool screen_taken_ = false;
  bool too_small_ = false;
  bool hung_up_ = false;
  // A signal came while the terminal took no bytes: they go as far as they go.
  bool output_given_up_ = false;
  int ending_signal_ = 0;
  std::int64_t last_bytes_by_ns_ = 0;
  bool ended_ = false;
  bool resumed_ = false;     // the next SIGCONT is the one of our own suspend
  bool held_break_ = false;  // Ctrl-C while the terminal was too small
  int cols_ = 0, rows_ = 0;

  // The program's clock stands still while the process is stopped or the
  // terminal too small; these measure how long it stood.
  int pauses_ = 0;
  std::int64_t paused_since_ns_ = 0;
  std::int64_t paused_total_ns_ = 0;

  bool dirty_ = false;  // presented but not yet drawn
  std::int64_t next_frame_ns_ = 0;
  bool blink_shown_ = true;  // the phase drawn last
  std::uint16_t hz_ = 0;
};

}  // namespace kamrel::platform
