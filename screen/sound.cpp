#include "screen/sound.h"

#include <algorithm>

#include "base/round_even.h"

namespace kamrel::screen {

Sound::Sound(platform::Platform& machine, const HotKeySwitches& switches)
    : machine_(machine), switches_(switches) {}

std::uint16_t Sound::NoteFrequency(std::uint16_t octave, std::uint8_t note) {
  double hz = kBaseNoteHz * static_cast<double>(1u << (octave & 15));
  for (int i = 1; i < note; ++i) hz *= kSemitoneRatio;
  // The speaker takes a 16-bit frequency: higher notes stop at its top.
  return static_cast<std::uint16_t>(std::min(RoundHalfEven(hz), 65535.0));
}

void Sound::PlayNote(std::uint16_t octave, std::uint8_t note, std::uint16_t duration_ms) {
  if (!Enabled()) return;
  machine_.Sound(NoteFrequency(octave, note));
  if (duration_ms > 0) machine_.Delay(duration_ms);
  machine_.NoSound();
}

void Sound::ErrorBeep(std::uint16_t count) {
  PlayNote(4, 4, 70);
  for (std::uint16_t i = 0; i < count; ++i) {
    PlayNote(4, 1, 70);
    PlayNote(4, 4, 70);
  }
}

void Sound::Warble() {
  if (!Enabled()) return;
  for (int round = 0; round < 3; ++round) {
    for (std::uint16_t hz : {100, 50, 200}) {
      machine_.Sound(hz);
      machine_.Delay(50);
    }
  }
  machine_.NoSound();
}

void Sound::Glide(std::uint16_t from, std::uint16_t to, std::int16_t step) {
  if (!Enabled()) return;
  // Where no tone can be heard, its steps pass in one wait to the last: a
  // wait for each would only wake the program for a tone nobody hears.
  if (!machine_.SpeakerAudible()) {
    std::uint32_t steps = 0;
    std::uint16_t last = from;
    for (std::uint16_t hz = from; hz != to && steps <= 0xFFFF;
         hz = static_cast<std::uint16_t>(hz + step)) {
      last = hz;
      ++steps;
    }
    if (steps <= 0xFFFF) {
      if (steps == 0) return;
      machine_.Delay(steps);
      machine_.Sound(last);
      return;
    }
  }
  while (from != to) {
    machine_.Delay(1);
    machine_.Sound(from);
    from = static_cast<std::uint16_t>(from + step);
  }
}

}  // namespace kamrel::screen
