// platform/devices/audio/: the sound device -- the speaker through SDL2, and the child
// process that looks for a device.
//
// The speaker on a real sound device, fed by the square wave.
#pragma once

#include <cstdint>
#include <memory>

namespace kamrel::platform {

class SpeakerAudio {
 public:
  virtual ~SpeakerAudio() = default;
  virtual void Tone(std::uint16_t hz) = 0;
  // False for the stand-in that stays silent when there is no device, and
  // for a device that could not be opened. May wait until that is known.
  virtual bool Audible() const = 0;
};

// A real sound device when one is built in and wanted, opened without
// holding up the caller, silent if SDL2 is missing or no device can be
// opened; otherwise a speaker that stays silent. Says nothing either way.
// `probe_apart`: a child process looks for the device first, so that this
// process loads SDL2 only where there is one; with every signal blocked on
// the caller's thread for a moment, and with no other thread in SDL.
std::unique_ptr<SpeakerAudio> OpenSpeaker(bool wanted, bool probe_apart = false);

}  // namespace kamrel::platform
