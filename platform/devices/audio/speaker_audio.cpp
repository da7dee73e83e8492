/*
 * Picks the speaker at build time, then at run time: without KAMREL_HAVE_SDL2, or when no sound is
 * wanted, callers still get an object, whose Tone does nothing.
 */
#include "platform/devices/audio/speaker_audio.h"

#ifdef KAMREL_HAVE_SDL2
#include "platform/devices/audio/sdl_speaker.h"
#endif

namespace kamrel::platform {

namespace {

class SilentSpeaker final : public SpeakerAudio {
 public:
  void Tone(std::uint16_t) override {}
  bool Audible() const override { return false; }
};

}  // namespace

std::unique_ptr<SpeakerAudio> OpenSpeaker(bool wanted, bool probe_apart) {
#ifdef KAMREL_HAVE_SDL2
  if (wanted) return OpenSdlSpeaker(probe_apart);
#else
  (void)wanted;
  (void)probe_apart;
#endif
  return std::make_unique<SilentSpeaker>();
}

}  // namespace kamrel::platform
