// The speaker on SDL2's audio device. Only built when SDL2 is there.
#pragma once

#include <memory>

#include "platform/audio/speaker_audio.h"
#include "platform/square_wave.h"

namespace kamrel::platform {

// Opens the device on a thread of its own and returns at once; tones asked
// for meanwhile play once it is open. Silent when SDL finds no device.
std::unique_ptr<SpeakerAudio> OpenSdlSpeaker();

}  // namespace kamrel::platform
