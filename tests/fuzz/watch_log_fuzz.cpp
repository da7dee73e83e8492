// A watcher's recording as it grows, on any bytes: the first two bytes say
// where the rest breaks off (in 255ths of it), the reader opens what came first and is given
// the rest later, in two more pieces, as the host's parts bring it. It
// reads the same inputs, the same end and the same damage as from the
// whole at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/program.h"
#include "platform/recording/recorded_game.h"

namespace {

using kamrel::platform::RecordedInput;
using kamrel::platform::RecordingReader;

struct Read {
  std::vector<RecordedInput> Inputs;
  bool Ended = false;
  bool Damaged = false;
};

void ReadOn(RecordingReader& reader, Read& read) {
  while (const auto input = reader.Next()) read.Inputs.push_back(*input);
  read.Ended = reader.End().has_value();
  read.Damaged = reader.Damaged();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t first = bytes.size() * data[0] / 255;
  const std::size_t second = first + (bytes.size() - first) * data[1] / 255;
  std::string error;
  RecordingReader whole;
  if (!whole.Open(bytes, kamrel::game::RecordingScope(), error)) return 0;
  Read at_once;
  ReadOn(whole, at_once);

  RecordingReader growing;
  // A prefix too short for the header opens no reader; the watcher waits for the header.
  if (!growing.Open(bytes.substr(0, first), kamrel::game::RecordingScope(), error)) return 0;
  Read in_pieces;
  ReadOn(growing, in_pieces);
  for (const std::string& piece : {bytes.substr(first, second - first), bytes.substr(second)}) {
    growing.Append(piece);
    ReadOn(growing, in_pieces);
  }
  if (in_pieces.Inputs != at_once.Inputs || in_pieces.Ended != at_once.Ended ||
      in_pieces.Damaged != at_once.Damaged) {
    std::abort();
  }
  return 0;
}
