// Where the platform's time, input and output really come from. A backend
// delivers input through the Platform's Deliver* entry points, only from
// inside Wait or Poll.
#pragma once

#include <cstdint>

#include "platform/machine/file_mirror.h"
#include "platform/machine/platform.h"

namespace kamrel::platform {

// Checks for input closer together than this may find what the last one
// found: a program that looks for keys right after a wait costs no look.
inline constexpr std::int64_t kLookAgainNs = 1'000'000;

class PlatformBackend {
 public:
  virtual ~PlatformBackend() = default;

  // Called once by the Platform that runs on this backend.
  virtual void Attach(Platform& platform) = 0;
  // Called when that Platform goes, before its parts do.
  virtual void Detach() {}

  virtual DisplayConfig Display() const = 0;
  virtual bool MousePresent() const = 0;
  // Whether the user sees a pointer of their own (a terminal's), so that the
  // program's is needed only once the mouse is used.
  virtual bool OwnPointer() const { return false; }

  // Monotonic time in nanoseconds.
  virtual std::int64_t NowNs() = 0;
  // The local date and time at a moment of NowNs().
  virtual CivilTime LocalTime(std::int64_t now_ns) = 0;

  // Blocks until NowNs() >= deadline_ns or until input has been delivered,
  // whichever comes first; may return early. Platform::kNever waits for
  // input alone. `timed`: the program asked for this moment itself (a
  // delay), rather than for the next interrupt that may matter.
  virtual void Wait(std::int64_t deadline_ns, bool timed) = 0;
  // Delivers input that is already there; never blocks.
  virtual void Poll() = 0;
  // From now on Wait also returns when the file descriptor `fd` has
  // something to read (a socket of a layer above); -1 stops that. False
  // where the backend cannot watch one.
  virtual bool WakeOnReadable(int /*fd*/) { return false; }

  // Shows the page; called whenever the program waits.
  virtual void Present(const ScreenFrame& frame) = 0;
  // The speaker: a square wave at `hz`, or silence for 0.
  virtual void Tone(std::uint16_t hz) = 0;
  // Whether a tone can be heard at all: false where there is no sound device.
  virtual bool SpeakerAudible() const = 0;

  // Where the program's files are kept besides the file system; null: nowhere.
  virtual FileMirror* Mirror() { return nullptr; }

  // The world asks the program to end (Platform::DeliverEndRequest); what
  // it does on the way out must not wait for anyone.
  virtual void EndRequested() {}

  // The program ends with `exit_code`; the last page is what it left.
  virtual void Ending(const ScreenFrame& last_page, int exit_code) = 0;
};

}  // namespace kamrel::platform
