// The replay reader on any bytes: the header and then every input, to the
// end mark, the end of the bytes or the damage.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/program.h"
#include "platform/recording/recorded_game.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kamrel::platform::RecordingReader reader;
  std::string error;
  if (!reader.Open(std::string(reinterpret_cast<const char*>(data), size),
                   kamrel::game::RecordingScope(), error)) {
    return 0;
  }
  while (reader.Next()) {
  }
  return 0;
}
