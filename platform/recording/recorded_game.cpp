#include "platform/recording/recorded_game.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <vector>

#include "platform/host/file_bytes.h"
#include "platform/host/paths.h"
#include "platform/host/system_text.h"
#include "platform/machine/byte_codec.h"

namespace kamrel::platform {

namespace {

constexpr std::string_view kMagic = "KAMREC\x1A\n";
constexpr std::uint8_t kEndMark = 0xFF;
constexpr std::uint8_t kMouseRight = 0x01;
constexpr std::uint8_t kMousePressed = 0x02;
constexpr std::uint8_t kFlagMouse = 0x01;
constexpr std::uint8_t kFlagSpeaker = 0x02;

void PutTime(std::string& out, std::uint8_t kind, std::int64_t at_ns) {
  PutU8(out, kind);
  PutVarint(out, static_cast<std::uint64_t>(std::max<std::int64_t>(0, at_ns)));
}

// From the start of the host's clock to well before the program's clock,
// nanoseconds in 64 bits, runs out in 2262.
constexpr int kFirstStartYear = 1970;
constexpr int kLastStartYear = 2199;

bool ValidStart(const CivilTime& start) {
  using namespace std::chrono;
  const year_month_day date{year{start.Date.Year}, month{start.Date.Month}, day{start.Date.Day}};
  return start.Date.Year >= kFirstStartYear && start.Date.Year <= kLastStartYear && date.ok() &&
         start.Time.Hour < 24 && start.Time.Minute < 60 && start.Time.Second < 60 &&
         start.Time.Hundredths < 100;
}

// The displays the program's backends report.
bool ValidDisplay(const DisplayConfig& display) {
  return static_cast<int>(display.Card) <= static_cast<int>(Adapter::Vga) &&
         (display.Mode == 3 || display.Mode == 7) && display.Cols == 80 && display.Rows == 25;
}

bool InScope(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view VariableName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

// ---- Encoding ----

std::string EncodeHeader(const RecordingHeader& header) {
  std::string out(kMagic);
  PutU16(out, header.Format);
  PutText(out, header.ProgramVersion);
  PutU32(out, header.Seed);
  PutU16(out, header.Start.Date.Year);
  PutU8(out, static_cast<std::uint8_t>(header.Start.Date.Month));
  PutU8(out, static_cast<std::uint8_t>(header.Start.Date.Day));
  PutU8(out, static_cast<std::uint8_t>(header.Start.Time.Hour));
  PutU8(out, static_cast<std::uint8_t>(header.Start.Time.Minute));
  PutU8(out, static_cast<std::uint8_t>(header.Start.Time.Second));
  PutU8(out, static_cast<std::uint8_t>(header.Start.Time.Hundredths));
  PutU8(out, static_cast<std::uint8_t>(header.Display.Card));
  PutU8(out, header.Display.Mode);
  PutU8(out, header.Display.Cols);
  PutU8(out, header.Display.Rows);
  PutU8(out, static_cast<std::uint8_t>((header.Mouse ? kFlagMouse : 0) |
                                       (header.SpeakerAudible ? kFlagSpeaker : 0)));
  const auto put_list = [&out](const std::vector<std::string>& list) {
    const std::size_t count = std::min<std::size_t>(list.size(), 255);
    PutU8(out, static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) PutText(out, list[i]);
  };
  put_list(header.Arguments);
  put_list(header.Environment);
  const std::size_t files = std::min<std::size_t>(header.Files.size(), 255);
  PutU8(out, static_cast<std::uint8_t>(files));
  for (std::size_t i = 0; i < files; ++i) {
    const CarriedFile& file = header.Files[i];
    PutText(out, file.Name);
    PutU8(out, static_cast<std::uint8_t>(file.What));
    if (file.What == CarriedFile::Kind::File) {
      PutU32(out, static_cast<std::uint32_t>(file.Bytes.size()));
      out.append(file.Bytes);
    }
  }
  return out;
}

void PutInputBody(std::string& out, const MachineInput& input, bool with_hand) {
  switch (input.What) {
    case MachineInput::Kind::Key:
      PutU16(out, input.Word);
      PutU8(out, input.Shift);
      if (with_hand) PutU8(out, static_cast<std::uint8_t>(input.From));
      break;
    case MachineInput::Kind::Break: break;
    case MachineInput::Kind::MouseMove:
      PutU8(out, static_cast<std::uint8_t>(input.Col));
      PutU8(out, static_cast<std::uint8_t>(input.Row));
      break;
    case MachineInput::Kind::MouseButton:
      PutU8(out, static_cast<std::uint8_t>((input.Right ? kMouseRight : 0) |
                                           (input.Pressed ? kMousePressed : 0)));
      break;
  }
}

bool KnownInputKind(std::uint8_t kind) {
  return kind >= static_cast<std::uint8_t>(MachineInput::Kind::Key) &&
         kind <= static_cast<std::uint8_t>(MachineInput::Kind::MouseButton);
}

BodyRead ReadInputBody(ByteCursor& in, MachineInput& input, bool with_hand, std::string& damage) {
  switch (input.What) {
    case MachineInput::Kind::Key: {
      std::uint8_t hand = 0;
      if (!in.U16(input.Word) || !in.U8(input.Shift) || (with_hand && !in.U8(hand))) {
        return BodyRead::Cut;
      }
      if (hand > static_cast<std::uint8_t>(Hand::Right)) {
        damage = "unbekannte Hand";
        return BodyRead::Bad;
      }
      input.From = static_cast<Hand>(hand);
      return BodyRead::Whole;
    }
    case MachineInput::Kind::Break: return BodyRead::Whole;
    case MachineInput::Kind::MouseMove: {
      std::uint8_t col = 0, row = 0;
      if (!in.U8(col) || !in.U8(row)) return BodyRead::Cut;
      input.Col = col;
      input.Row = row;
      return BodyRead::Whole;
    }
    case MachineInput::Kind::MouseButton: {
      std::uint8_t bits = 0;
      if (!in.U8(bits)) return BodyRead::Cut;
      if (bits & ~(kMouseRight | kMousePressed)) {
        damage = "unbekannte Maustaste";
        return BodyRead::Bad;
      }
      input.Right = bits & kMouseRight;
      input.Pressed = bits & kMousePressed;
      return BodyRead::Whole;
    }
  }
  damage = "unbekannte Art von Eingabe";
  return BodyRead::Bad;
}

std::string EncodeInput(const RecordedInput& input, std::uint16_t format) {
  std::string out;
  PutTime(out, static_cast<std::uint8_t>(input.Input.What), input.AtNs);
  PutInputBody(out, input.Input, format >= 2);
  return out;
}

std::string EncodeEnd(const RecordedEnd& end) {
  std::string out;
  PutTime(out, kEndMark, end.AtNs);
  PutU8(out, end.FromOutside ? 1 : 0);
  PutU8(out, end.ExitCode);
  return out;
}

// ---- The process ----

RecordingHeader DescribeProcess(const ProcessContext& process, const RecordingScope& scope) {
  RecordingHeader header;
  header.Arguments = process.Arguments;
  for (const std::string& name : scope.Variables) {
    const auto entry =
        std::find_if(process.Environment.begin(), process.Environment.end(),
                     [&](const std::string& e) { return e.starts_with(name + "="); });
    if (entry != process.Environment.end()) header.Environment.push_back(*entry);
  }
  std::string directory = process.WorkingDirectory.empty() ? "." : process.WorkingDirectory;
  if (directory.back() != '/') directory += '/';
  for (const std::string& name : scope.Files) {
    const std::string path = directory + name;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) continue;
    CarriedFile file;
    file.Name = name;
    if (S_ISDIR(status.st_mode)) {
      file.What = CarriedFile::Kind::Directory;
    } else if (S_ISREG(status.st_mode)) {
      // Unreadable or too big for a file the program reads: the replay
      // goes without it.
      std::vector<std::uint8_t> bytes;
      if (!ReadFileBytes(path, bytes, kCarriedFileMaxBytes)) continue;
      file.Bytes.assign(bytes.begin(), bytes.end());
    } else {
      continue;
    }
    header.Files.push_back(std::move(file));
  }
  return header;
}

ProcessContext ReplayProcess(const RecordingHeader& header, ProcessContext live,
                             const RecordingScope& scope, const std::string& directory) {
  live.Arguments = header.Arguments;
  std::erase_if(live.Environment, [&](const std::string& entry) {
    return InScope(scope.Variables, VariableName(entry));
  });
  live.Environment.insert(live.Environment.end(), header.Environment.begin(),
                          header.Environment.end());
  live.WorkingDirectory = directory;
  live.RandomSeed = header.Seed;
  return live;
}

// ---- RecordingWriter ----

RecordingWriter::~RecordingWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

bool RecordingWriter::Open(const std::string& path, std::string& error) {
  path_ = path;
  part_path_ = path + ".part";
  file_ = std::fopen(part_path_.c_str(), "wb");
  if (file_ == nullptr) {
    error = part_path_ + " lässt sich nicht anlegen: " + SystemText(errno);
    return false;
  }
  return true;
}

void RecordingWriter::Put(const std::string& bytes) {
  if (file_ == nullptr || !failure_.empty()) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      std::fflush(file_) != 0) {
    failure_ = "Schreiben in " + part_path_ + " misslungen: " + SystemText(errno);
  }
}

void RecordingWriter::Abandon() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  std::remove(part_path_.c_str());
}

void RecordingWriter::Begin(const RecordingHeader& header) {
  format_ = header.Format;
  Put(EncodeHeader(header));
}

void RecordingWriter::Add(const RecordedInput& input) { Put(EncodeInput(input, format_)); }

void RecordingWriter::Finish(const RecordedEnd& end) {
  if (file_ == nullptr) return;
  Put(EncodeEnd(end));
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed && failure_.empty()) {
    failure_ = "Schreiben in " + part_path_ + " misslungen: " + SystemText(errno);
  }
  if (failure_.empty() && std::rename(part_path_.c_str(), path_.c_str()) != 0) {
    failure_ = part_path_ + " lässt sich nicht in " + path_ + " umbenennen: " + SystemText(errno);
  }
}

// ---- RecordingReader ----

bool RecordingReader::Load(const std::string& path, const RecordingScope& scope,
                           std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "lässt sich nicht lesen: " + SystemText(errno);
    return false;
  }
  std::string bytes(kRecordingMaxBytes + 1, '\0');
  errno = 0;
  const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file) != 0;
  const int read_error = errno;
  std::fclose(file);
  if (failed) {
    error = "lässt sich nicht lesen: " + SystemText(read_error);
    return false;
  }
  if (n > kRecordingMaxBytes) {
    error = "ist zu groß für eine Aufzeichnung (höchstens " +
            std::to_string(kRecordingMaxBytes >> 20) + " MiB)";
    return false;
  }
  bytes.resize(n);
  return Open(std::move(bytes), scope, error);
}

bool RecordingReader::Open(std::string bytes, const RecordingScope& scope, std::string& error) {
  bytes_ = std::move(bytes);
  header_ = {};
  first_input_ = 0;
  Rewind();

  if (!std::string_view(bytes_).starts_with(kMagic)) {
    error = "ist keine KAMREL-Aufzeichnung";
    return false;
  }
  ByteCursor in(bytes_, kMagic.size());
  const auto cut = [&error] {
    error = "endet mitten im Kopf der Aufzeichnung";
    return false;
  };
  const auto damaged = [&error](std::string_view what) {
    error = "hat einen beschädigten Kopf (" + std::string(what) + ")";
    return false;
  };
  if (!in.U16(header_.Format)) return cut();
  if (header_.Format < kOldestRecordingFormat || header_.Format > kRecordingFormat) {
    error = "hat das Aufzeichnungsformat " + std::to_string(header_.Format) +
            "; dieses Programm liest die Formate " + std::to_string(kOldestRecordingFormat) +
            " bis " + std::to_string(kRecordingFormat);
    return false;
  }

  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0, hundredths = 0;
  if (!in.Text(header_.ProgramVersion) || !in.U32(header_.Seed) ||
      !in.U16(header_.Start.Date.Year) || !in.U8(month) || !in.U8(day) || !in.U8(hour) ||
      !in.U8(minute) || !in.U8(second) || !in.U8(hundredths)) {
    return cut();
  }
  header_.Start.Date.Month = month;
  header_.Start.Date.Day = day;
  header_.Start.Time = {hour, minute, second, hundredths};
  if (!ValidStart(header_.Start)) return damaged("Startzeit");

  std::uint8_t card = 0, flags = 0;
  if (!in.U8(card) || !in.U8(header_.Display.Mode) || !in.U8(header_.Display.Cols) ||
      !in.U8(header_.Display.Rows) || !in.U8(flags)) {
    return cut();
  }
  header_.Display.Card = static_cast<Adapter>(card);
  if (!ValidDisplay(header_.Display)) return damaged("Anzeige");
  if (flags & ~(kFlagMouse | kFlagSpeaker)) return damaged("Schalter");
  header_.Mouse = flags & kFlagMouse;
  header_.SpeakerAudible = flags & kFlagSpeaker;

  const auto read_list = [&in](std::vector<std::string>& list) {
    std::uint8_t count = 0;
    if (!in.U8(count)) return false;
    list.resize(count);
    for (std::string& item : list) {
      if (!in.Text(item)) return false;
    }
    return true;
  };
  if (!read_list(header_.Arguments) || !read_list(header_.Environment)) return cut();
  std::vector<std::string_view> seen;
  for (const std::string& entry : header_.Environment) {
    const std::string_view name = VariableName(entry);
    if (name.size() == entry.size() || !InScope(scope.Variables, name) ||
        std::find(seen.begin(), seen.end(), name) != seen.end()) {
      return damaged("Umgebung");
    }
    seen.push_back(name);
  }

  std::uint8_t files = 0;
  if (!in.U8(files)) return cut();
  for (int i = 0; i < files; ++i) {
    CarriedFile file;
    std::uint8_t kind = 0;
    if (!in.Text(file.Name) || !in.U8(kind)) return cut();
    const bool again =
        std::any_of(header_.Files.begin(), header_.Files.end(),
                    [&](const CarriedFile& other) { return other.Name == file.Name; });
    if (!InScope(scope.Files, file.Name) || again) return damaged("Dateien");
    if (kind == static_cast<std::uint8_t>(CarriedFile::Kind::File)) {
      std::uint32_t size = 0;
      if (!in.U32(size)) return cut();
      if (size > kCarriedFileMaxBytes) return damaged("Dateien");
      if (!in.Bytes(size, file.Bytes)) return cut();
    } else if (kind != static_cast<std::uint8_t>(CarriedFile::Kind::Directory)) {
      return damaged("Dateien");
    }
    file.What = static_cast<CarriedFile::Kind>(kind);
    header_.Files.push_back(std::move(file));
  }
  // Every input is read once now, so that damage is named before the
  // replay waits for any of them; a recording that merely breaks off plays
  // up to where it does.
  first_input_ = pos_ = in.Pos();
  while (Next()) {
  }
  if (!damage_.empty() && !cut_) {
    error = damage_;
    return false;
  }
  Rewind();
  return true;
}

void RecordingReader::Append(std::string_view more) {
  bytes_.append(more);
  // Damage stays damage; only bytes that ran out may go on.
  if (done_ && cut_) {
    done_ = false;
    cut_ = false;
    damage_.clear();
  }
}

void RecordingReader::Rewind() {
  pos_ = first_input_;
  last_ns_ = 0;
  done_ = false;
  cut_ = false;
  end_.reset();
  damage_.clear();
}

std::nullopt_t RecordingReader::Fail(std::string_view what) {
  damage_ = "ist ab Byte " + std::to_string(pos_) + " beschädigt (" + std::string(what) + ")";
  done_ = true;
  return std::nullopt;
}

std::nullopt_t RecordingReader::CutShort() {
  damage_ = "bricht nach " + std::to_string(bytes_.size()) + " Bytes mitten in einem Eintrag ab";
  cut_ = true;
  done_ = true;
  return std::nullopt;
}

std::optional<RecordedInput> RecordingReader::Next() {
  if (done_) return std::nullopt;
  if (pos_ == bytes_.size()) {
    damage_ = "bricht nach " + std::to_string(pos_) + " Bytes ohne Endmarke ab";
    cut_ = true;
    done_ = true;
    return std::nullopt;
  }
  ByteCursor in(bytes_, pos_);
  std::uint8_t kind = 0;
  std::uint64_t at = 0;
  in.U8(kind);
  if (kind != kEndMark && !KnownInputKind(kind)) {
    return Fail("unbekannte Art von Eingabe " + std::to_string(kind));
  }
  if (!in.Varint(at)) {
    return in.AtEnd() ? CutShort() : Fail("unlesbare Zeit");
  }
  if (at > static_cast<std::uint64_t>(kRecordingMaxNs)) {
    return Fail("Zeit jenseits von 24 Stunden");
  }
  const auto at_ns = static_cast<std::int64_t>(at);
  if (at_ns < last_ns_) {
    return Fail("die Zeit läuft rückwärts");
  }

  if (kind == kEndMark) {
    std::uint8_t how = 0, code = 0;
    if (!in.U8(how) || !in.U8(code)) {
      return CutShort();
    }
    if (how > 1) {
      return Fail("unbekannte Art des Endes");
    }
    if (in.Pos() != bytes_.size()) {
      pos_ = in.Pos();
      return Fail("Daten nach der Endmarke");
    }
    pos_ = in.Pos();
    done_ = true;
    end_ = RecordedEnd{.AtNs = at_ns, .FromOutside = how == 1, .ExitCode = code};
    return std::nullopt;
  }

  RecordedInput input;
  input.AtNs = at_ns;
  input.Input.What = static_cast<MachineInput::Kind>(kind);
  std::string damage;
  switch (ReadInputBody(in, input.Input, header_.Format >= 2, damage)) {
    case BodyRead::Whole: break;
    case BodyRead::Cut: return CutShort();
    case BodyRead::Bad: return Fail(damage);
  }
  pos_ = in.Pos();
  last_ns_ = at_ns;
  return input;
}

// ---- ReplayDirectory ----

namespace {

constexpr std::string_view kReplayPrefix = "kamrel-replay-";
constexpr std::size_t kReplayUnique = 6;  // the Xs of mkdtemp
// Between a directory's making and its lock; and no run leaves its
// directory unchanged for less.
constexpr std::time_t kReplaySettleSeconds = 5;

// Removes the scratch directories in `base` that this user's runs left
// when they were killed: no run holds their lock (or a run died before it
// made one), and nothing in them changed for a few seconds.
void RemoveAbandonedReplays(const std::string& base) {
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return;
  const uid_t user = ::geteuid();
  const std::time_t settled_before = std::time(nullptr) - kReplaySettleSeconds;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != kReplayPrefix.size() + kReplayUnique || !name.starts_with(kReplayPrefix)) {
      continue;
    }
    const std::string path = base + "/" + std::string(name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user ||
        info.st_mtime >= settled_before) {
      continue;
    }
    const std::string lock_path = path + "/" + std::string(ReplayDirectory::kLockName);
    const int lock = ::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (lock < 0 && errno != ENOENT) continue;
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) == 0) RemoveTree(path);
    if (lock >= 0) ::close(lock);
  }
  ::closedir(dir);
}

}  // namespace

ReplayDirectory::~ReplayDirectory() { Remove(); }

void ReplayDirectory::Remove() {
  if (path_.empty()) return;
  RemoveTree(path_);
  path_.clear();
  // Let go only once it is gone: no other run takes it for a killed one's meanwhile.
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
}

bool ReplayDirectory::Make(const std::vector<CarriedFile>& files, std::string& error) {
  const std::string base = TemporaryDirectory();
  if (base.empty()) {
    error = "kein Verzeichnis für die Wiedergabe: " + SystemText(errno);
    return false;
  }
  RemoveAbandonedReplays(base);
  // mkdtemp picks a fresh name and makes the directory for the owner only.
  std::string name = base + "/" + std::string(kReplayPrefix) + "XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    error = "kein Verzeichnis für die Wiedergabe: " + SystemText(errno);
    return false;
  }
  path_ = std::move(name);
  const std::string lock_path = path_ + "/" + std::string(kLockName);
  lock_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_ < 0 || ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    error = "kein Verzeichnis für die Wiedergabe: " + SystemText(errno);
    Remove();
    return false;
  }
  for (const CarriedFile& file : files) {
    const std::string target = path_ + "/" + file.Name;
    const bool made =
        file.What == CarriedFile::Kind::Directory
            ? ::mkdir(target.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(target))
            : WriteFileBytes(target, file.Bytes);
    if (!made) {
      error = file.Name + " lässt sich für die Wiedergabe nicht anlegen: " + SystemText(errno);
      return false;
    }
  }
  return true;
}

}  // namespace kamrel::platform
