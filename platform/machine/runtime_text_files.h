// The runtime's text files: a name bound to a file variable, read line by
// line or written string by string over the file services, with one pending
// I/O result for all of them. While a result is pending every operation does
// nothing; IOResult hands it over and clears it.
//
// A line ends at CR LF, at CR or at LF; lines are written with LF. Every
// other byte is text, NUL and Ctrl-Z included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_string.h"
#include "platform/machine/dos_files.h"

namespace kamrel::platform {

// The runtime's I/O result codes besides the DOS codes of a failed open.
namespace io_result {
inline constexpr std::uint16_t kDiskReadError = 100;
inline constexpr std::uint16_t kDiskWriteError = 101;
inline constexpr std::uint16_t kFileNotAssigned = 102;
inline constexpr std::uint16_t kFileNotOpen = 103;
inline constexpr std::uint16_t kNotOpenForInput = 104;
inline constexpr std::uint16_t kNotOpenForOutput = 105;
}  // namespace io_result

// A text-file variable.
struct TextFile {
  enum class State : std::uint8_t { Closed, Input, Output };

  std::string Name;
  State Mode = State::Closed;
  std::uint16_t Handle = 0;
  std::vector<std::uint8_t> Buffer;  // what has been read ahead
  std::size_t Next = 0;              // the next byte of Buffer to hand out
};

class RuntimeTextFiles {
 public:
  static constexpr std::size_t kBufferBytes = 4096;

  explicit RuntimeTextFiles(DosFiles& files) : files_(files) {}

  void Assign(TextFile& f, std::string_view name);
  // Opens for reading; an open file is closed first.
  void Reset(TextFile& f);
  // Creates or empties the file for writing.
  void Rewrite(TextFile& f);
  void Close(TextFile& f);

  // The line up to its end (which stays to be read) or as much of it as `s` holds.
  void Read(TextFile& f, ShortString<255>& s);
  // Skips the rest of the line and its end.
  void ReadLn(TextFile& f);
  void Write(TextFile& f, std::string_view s);
  void WriteLn(TextFile& f);
  // True when nothing is left to read. A failed read-ahead leaves its result
  // pending and answers false, so that the read that follows reports it.
  bool Eof(TextFile& f);

  std::uint16_t IOResult();

 private:
  // Reset and Rewrite: Input opens for reading, Output creates.
  void Open(TextFile& f, TextFile::State mode);
  // Whether f may be used in the mode wanted; when not, the result why is pending.
  bool Ready(TextFile& f, TextFile::State wanted);
  // The next byte, or -1 at the end of the file or on a failure.
  int Peek(TextFile& f);
  bool Refill(TextFile& f);

  DosFiles& files_;
  std::uint16_t pending_ = 0;
};

}  // namespace kamrel::platform
