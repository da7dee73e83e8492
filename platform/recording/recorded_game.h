// platform/recording/: the recorded game -- its format, the backend that records a run and
// the one that replays it on any other.
//
// A recorded game: everything a run of the program was given, so that it
// can be run again exactly. A small header (format and program version, the
// random seed, the moment it started, the display, the program's
// parameters, the environment variables and files that shape a game), then
// every input with its time on the program's own clock, written as the run
// goes, and an end mark when the program ends.
//
// All numbers are little-endian; times are nanoseconds since the start,
// as unsigned LEB128, never decreasing. Inputs with the same time reached
// the platform in the same wait.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/byte_codec.h"
#include "platform/machine/platform.h"

namespace kamrel::platform {

// Format 2 notes the hand of every key; format 1, whose keys were all typed
// by one player, is still read.
inline constexpr std::uint16_t kRecordingFormat = 2;
inline constexpr std::uint16_t kOldestRecordingFormat = 1;
// No recording covers more than a day of the program's time.
inline constexpr std::int64_t kRecordingMaxNs = 24LL * 3600 * 1'000'000'000;
// Nor is a file bigger than this read as one.
inline constexpr std::size_t kRecordingMaxBytes = 16u << 20;
inline constexpr std::size_t kCarriedFileMaxBytes = 64u << 10;

// A file of the working directory as the run found it.
struct CarriedFile {
  enum class Kind : std::uint8_t { File = 1, Directory = 2 };
  std::string Name;
  Kind What = Kind::File;
  std::string Bytes;
  bool operator==(const CarriedFile&) const = default;
};

// What of the process besides its inputs a recording may carry: names of
// environment variables and of files in the working directory. A header
// that names anything else is refused, so a replay file cannot reach
// further than a recording run would.
struct RecordingScope {
  std::vector<std::string> Variables;
  std::vector<std::string> Files;
};

struct RecordingHeader {
  std::uint16_t Format = kRecordingFormat;
  std::string ProgramVersion;  // at most 255 bytes
  std::uint32_t Seed = 0;
  CivilTime Start;
  DisplayConfig Display;
  bool Mouse = false;
  bool SpeakerAudible = false;
  std::vector<std::string> Arguments;    // the program's parameters
  std::vector<std::string> Environment;  // "NAME=value", names of the scope only
  std::vector<CarriedFile> Files;        // present files of the scope only
  bool operator==(const RecordingHeader&) const = default;
};

struct RecordedInput {
  std::int64_t AtNs = 0;
  MachineInput Input;
  bool operator==(const RecordedInput&) const = default;
};

struct RecordedEnd {
  std::int64_t AtNs = 0;
  bool FromOutside = false;  // ended by a signal or the terminal, not by the program
  std::uint8_t ExitCode = 0;
  bool operator==(const RecordedEnd&) const = default;
};

// The bytes of each part, as the writer puts them one after the other.
std::string EncodeHeader(const RecordingHeader& header);
// In the header's format; an older one leaves out what it cannot hold.
std::string EncodeInput(const RecordedInput& input, std::uint16_t format = kRecordingFormat);
std::string EncodeEnd(const RecordedEnd& end);

// The bytes of one input after its kind and time, as a recording and the
// messages of two machines hold them; `with_hand` adds the hand of a key.
void PutInputBody(std::string& out, const MachineInput& input, bool with_hand);
bool KnownInputKind(std::uint8_t kind);
// Reads them into `input`, whose kind is set: whole, cut short by the end
// of the bytes, or bad, with `damage` saying what is wrong (German).
enum class BodyRead : std::uint8_t { Whole, Cut, Bad };
BodyRead ReadInputBody(ByteCursor& in, MachineInput& input, bool with_hand, std::string& damage);

// The part of the process a recording carries: the parameters, the scope's
// variables as the environment has them, the scope's files as the working
// directory has them.
RecordingHeader DescribeProcess(const ProcessContext& process, const RecordingScope& scope);

// Writes a recording as the run goes: to `path`.part, each part flushed at
// once, so that a run that dies leaves what it had; Finish puts the file in
// place of `path`, so an old recording there stays whole until then.
class RecordingWriter {
 public:
  RecordingWriter() = default;
  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // False with `error` (German) when the file cannot be made.
  bool Open(const std::string& path, std::string& error);
  void Begin(const RecordingHeader& header);
  void Add(const RecordedInput& input);
  void Finish(const RecordedEnd& end);
  // Removes what was written, for a run that never started.
  void Abandon();
  // What went wrong while writing (German); "" when nothing did.
  const std::string& Failure() const { return failure_; }

 private:
  void Put(const std::string& bytes);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string part_path_;
  std::string failure_;
  std::uint16_t format_ = kRecordingFormat;
};

// Reads a recording: the whole of it when it is opened, so that damage
// anywhere refuses it at once; then the inputs one by one. A recording that
// breaks off (its run died) is no damage: its inputs end where it does.
class RecordingReader {
 public:
  // False with `error` when `bytes` hold no usable header or are damaged
  // after it; `error` follows the file's name (German).
  bool Open(std::string bytes, const RecordingScope& scope, std::string& error);
  // Reads the file at `path` (at most kRecordingMaxBytes) and opens it.
  bool Load(const std::string& path, const RecordingScope& scope, std::string& error);

  const RecordingHeader& Header() const { return header_; }
  // The next input; none at the end mark and where the bytes break off.
  std::optional<RecordedInput> Next();
  // More of a recording that grows while its run goes on (a game watched
  // live): the inputs read on from where the bytes broke off.
  void Append(std::string_view more);
  // The bytes so far hold damage, rather than merely break off.
  bool Damaged() const { return done_ && !cut_ && !end_; }
  // Once the inputs are through: the end mark, if the recording has one.
  const std::optional<RecordedEnd>& End() const { return end_; }
  // Once the inputs are through: why they ended early, to follow the
  // file's name (German); "" when they did not.
  const std::string& Damage() const { return damage_; }

 private:
  std::nullopt_t Fail(std::string_view what);
  std::nullopt_t CutShort();
  void Rewind();

  std::string bytes_;
  std::size_t first_input_ = 0;
  std::size_t pos_ = 0;
  RecordingHeader header_;
  std::int64_t last_ns_ = 0;
  bool done_ = false;
  bool cut_ = false;  // the bytes ran out, rather than held damage
  std::optional<RecordedEnd> end_;
  std::string damage_;
};

// A fresh directory in place of the recording run's working directory,
// holding the files the recording carries; removed with everything in it.
// It lies in TMPDIR (kamrel-replay-??????) and is held by a lock of its
// run while it lives, so that the directories of runs killed outright
// (SIGKILL, a power cut) can be told from those in use.
class ReplayDirectory {
 public:
  ReplayDirectory() = default;
  ~ReplayDirectory();
  ReplayDirectory(const ReplayDirectory&) = delete;
  ReplayDirectory& operator=(const ReplayDirectory&) = delete;

  // False with `error` (German) when it cannot be made. Removes first the
  // directories of this user's killed runs that are a few seconds old.
  bool Make(const std::vector<CarriedFile>& files, std::string& error);
  const std::string& Path() const { return path_; }
  // Removes it now, before the process ends by a signal, say.
  void Remove();

  // The name of the file in it that holds the lock.
  static constexpr std::string_view kLockName = ".kamrel-replay-lock";

 private:
  std::string path_;
  int lock_ = -1;
};

// The process of a replay: the recorded parameters, seed and variables in
// place of the live ones, and `directory` as the working directory.
ProcessContext ReplayProcess(const RecordingHeader& header, ProcessContext live,
                             const RecordingScope& scope, const std::string& directory);

}  // namespace kamrel::platform
