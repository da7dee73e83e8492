// The platform on a real terminal: raw mode on the controlling terminal,
// the page drawn on the alternate screen, keys and the mouse from the
// terminal's input, the speaker through the sound device. The terminal is
// given back as it was on every way out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform_backend.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal_renderer.h"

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
  void Present(const ScreenFrame& frame) override;
  void Tone(std::uint16_t hz) override;
  bool SpeakerAudible() const override;
  void Ending(const ScreenFrame& last_page, int exit_code) override;

 private:
  TerminalBackend(const TerminalOptions& options, int tty_fd, TerminalProfile profile);

  void TakeScreen();
  void GiveBackScreen();
  void Write(std::string_view bytes);
  // Catches up with signals and input; true when something was delivered.
  bool Service();
  bool HandleSignals(unsigned pending);
  void ReadInput(short revents);
  bool Deliver(const InputEvent& event);
  void Suspend();
  void EndProgram();
  void CheckSize();
  void Flush(std::int64_t raw_ns);
  bool BlinkShown(std::int64_t raw_ns) const;
  void Sleep(std::int64_t until_raw_ns);
  void PauseClock();
  void ResumeClock();

  int tty_fd_;
  TerminalProfile profile_;
  std::unique_ptr<TerminalSignals> signals_;
  std::unique_ptr<SpeakerAudio> speaker_;
  TerminalRenderer renderer_;
  KeyDecoder decoder_;
  Platform* platform_ = nullptr;
  std::string modes_on_;

  bool screen_taken_ = false;
  bool too_small_ = false;
  bool hung_up_ = false;
  bool ending_ = false;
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
