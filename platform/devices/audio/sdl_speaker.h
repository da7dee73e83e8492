// The speaker on SDL2's audio device. Only built where SDL2's headers are.
#pragma once

#include <memory>

#include "platform/devices/audio/speaker_audio.h"
#include "platform/devices/sdl/sdl_library.h"

namespace kamrel::platform {

// Opens the device on a thread of its own and returns at once; tones asked
// for meanwhile play once it is open. Silent when SDL2 is missing or finds
// no device. `probe_apart`: a child process looks for the device first.
std::unique_ptr<SpeakerAudio> OpenSdlSpeaker(bool probe_apart);

// SDL's audio started and a device opened for the speaker's wave, paused;
// 0 where there is none, with SDL's audio shut down again.
SDL_AudioDeviceID OpenSdlAudio(const SdlLibrary& sdl, SDL_AudioCallback fill, void* userdata,
                               SDL_AudioSpec& have);

}  // namespace kamrel::platform
