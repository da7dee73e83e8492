// The speaker on SDL2's audio device. Only built when SDL2 is there.
#pragma once

#include <memory>

#include "platform/audio/speaker_audio.h"
#include "platform/square_wave.h"

namespace kamrel::platform {

// Null when SDL finds no sound device.
std::unique_ptr<SpeakerAudio> OpenSdlSpeaker();

}  // namespace kamrel::platform
