// The speaker: one note of the equal-tempered scale, a short warning
// signal, a warble and a frequency sweep. Each blocks for its duration and
// stays silent while the sound switch is off.
#pragma once

#include <cstdint>

#include "platform/machine/platform.h"
#include "screen/screen_info.h"

namespace kamrel::screen {

class Sound {
 public:
  static constexpr double kBaseNoteHz = 32.625;  // note 1 (C) of octave 0
  static constexpr double kSemitoneRatio = 1.059463094;

  Sound(platform::Platform& machine, const HotKeySwitches& switches);

  // Frequency of a note (1 = C ... 12 = H) in an octave, rounded to the
  // nearest integer, ties to even.
  static std::uint16_t NoteFrequency(std::uint16_t octave, std::uint8_t note);

  void PlayNote(std::uint16_t octave, std::uint8_t note, std::uint16_t duration_ms);
  void ErrorBeep(std::uint16_t count);
  void Warble();
  // Sounds From, From + Step, ... up to but not including To, 1 ms each,
  // and leaves the speaker on: the caller switches it off.
  void Glide(std::uint16_t from, std::uint16_t to, std::int16_t step);

 private:
  bool Enabled() const { return switches_.SoundEnabled != 0; }

  platform::Platform& machine_;
  const HotKeySwitches& switches_;
};

}  // namespace kamrel::screen
