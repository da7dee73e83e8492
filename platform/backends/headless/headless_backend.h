// platform/backends/headless/: the tests' backend.
//
// The platform of the tests: a virtual clock, a script of keys, breaks and
// mouse events at given virtual times, a log of speaker tones, the page in
// memory. Waiting advances the virtual clock at once to the next moment
// anything can happen, so minutes of play run in milliseconds, exactly the
// same every time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/machine/platform_backend.h"

namespace kamrel::platform {

// A wait that nothing in the script can ever end.
class HeadlessStall : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HeadlessBackend final : public PlatformBackend {
 public:
  struct Options {
    DisplayConfig Display;
    bool Mouse = false;
    CivilTime Start = {{1993, 12, 21}, {10, 0, 0, 0}};
    // A wait for interrupts that runs this long past the last scripted
    // event is stuck.
    std::int64_t StallAfterMs = 3'600'000;
    bool SpeakerAudible = true;
    // The user sees a pointer of their own, as in a terminal.
    bool OwnPointer = false;
  };

  struct ToneChange {
    std::int64_t AtMs;
    std::uint16_t Hz;  // 0: silence
  };

  HeadlessBackend() : HeadlessBackend(Options{}) {}
  explicit HeadlessBackend(Options options);

  // ---- The script (times are virtual milliseconds since the start) ----
  void Input(std::int64_t at_ms, const MachineInput& input);
  void Key(std::int64_t at_ms, std::uint16_t word, std::uint8_t shift = 0);
  // An ASCII key; its scan code does not matter to the program.
  void Char(std::int64_t at_ms, std::uint8_t ascii);
  // Each character of a CP437 text, `step_ms` apart; returns the time after the last.
  std::int64_t Type(std::int64_t at_ms, std::string_view text, std::int64_t step_ms = 10);
  // An extended key: ASCII 0 and its scan code.
  void Extended(std::int64_t at_ms, std::uint8_t scan, std::uint8_t shift = 0);
  void Break(std::int64_t at_ms);
  void MouseMove(std::int64_t at_ms, int col, int row);
  void MouseButton(std::int64_t at_ms, bool right, bool pressed);
  // Runs `action` when the virtual clock reaches `at_ms` inside a wait,
  // that is while the program stands still (to look at the page, say).
  void At(std::int64_t at_ms, std::function<void(Platform&)> action);

  // ---- What the program did ----
  std::int64_t NowMs() const { return now_ns_ / 1'000'000; }
  const std::vector<ToneChange>& Tones() const { return tones_; }
  int Frames() const { return frames_; }
  // How often the platform blocked: once per wake-up, however long the wait.
  int Waits() const { return waits_; }
  std::size_t PendingEvents() const { return events_.size(); }
  bool Ended() const { return ended_; }
  int ExitCode() const { return exit_code_; }
  // The page the program left when it ended.
  const std::vector<std::uint8_t>& LastPage() const { return last_page_; }

  // ---- PlatformBackend ----
  void Attach(Platform& platform) override { platform_ = &platform; }
  DisplayConfig Display() const override { return options_.Display; }
  bool MousePresent() const override { return options_.Mouse; }
  std::int64_t NowNs() override { return now_ns_; }
  CivilTime LocalTime(std::int64_t now_ns) override;
  void Wait(std::int64_t deadline_ns, bool timed) override;
  void Poll() override;
  void Present(const ScreenFrame&) override { ++frames_; }
  void Tone(std::uint16_t hz) override;
  bool SpeakerAudible() const override { return options_.SpeakerAudible; }
  bool OwnPointer() const override { return options_.OwnPointer; }
  void Ending(const ScreenFrame& last_page, int exit_code) override;

 private:
  void Schedule(std::int64_t at_ms, std::function<void(Platform&)> action);
  void RunNext();

  Options options_;
  Platform* platform_ = nullptr;
  std::int64_t now_ns_ = 0;
  std::int64_t last_event_ns_ = 0;
  std::multimap<std::int64_t, std::function<void(Platform&)>> events_;
  std::vector<ToneChange> tones_;
  int frames_ = 0;
  int waits_ = 0;
  bool ended_ = false;
  int exit_code_ = -1;
  std::vector<std::uint8_t> last_page_;
};

}  // namespace kamrel::platform
