#include "windows/checked_files.h"

#include <algorithm>

#include "base/cp437.h"
#include "screen/formatting.h"
#include "windows/error_texts.h"
#include "windows/message_boxes.h"
#include "windows/program_control.h"

namespace kamrel::windows {

using namespace kamrel::literals;

namespace {

constexpr std::string_view kOpening = "Öffnen von "_cp;
constexpr std::string_view kClosing = "Schließen von "_cp;
constexpr std::string_view kReading = "Lesen von "_cp;
constexpr std::string_view kWriting = "Schreiben auf "_cp;
constexpr std::string_view kSeeking = "Suchen in "_cp;
constexpr std::string_view kRenaming = "Umbenennen in "_cp;
constexpr std::string_view kRetry = "Versuch wiederholen"_cp;

constexpr std::uint8_t kReadOnlyAttr = 0x01;
// Between two tries at a lock held by another program.
constexpr std::uint32_t kLockRetryMs = 100;

bool Has(std::string_view mode, char letter) { return mode.find(letter) != std::string_view::npos; }

}  // namespace

ShortString<12> FileNamePart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return ShortString<12>(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

String255 FitLine(std::string_view text, int width) {
  String255 line(text);
  if (width >= 3 && line.Length() > static_cast<std::size_t>(width)) {
    line.Truncate(static_cast<std::size_t>(width - 3));
    line.Append("...");
  }
  return line;
}

CheckedFiles::CheckedFiles(platform::Platform& machine, screen::ScreenModule& screen,
                           ProgramControl& control, TextWriter& writer, MessageBoxes& boxes,
                           const IoErrorTexts& texts)
    : machine_(machine),
      screen_(screen),
      control_(control),
      writer_(writer),
      boxes_(boxes),
      texts_(texts) {}

template <typename Step>
bool CheckedFiles::Checked(std::string_view op, std::string_view name, Step step) {
  do {
    IOError = step();
    ReportIOError(op, name, kRetry);
  } while (IOState == kIoRetry);
  return IOState == kIoSuccess;
}

// ---- The reporter ----

void CheckedFiles::ReportIOError(std::string_view op, std::string_view name,
                                 std::string_view question) {
  if (IOError == 0) IOError = machine_.TextFiles().IOResult();
  if (IOError == 0) {
    IOState = kIoSuccess;
    return;
  }
  if (ReportMode != kReportDialog) IOState = kIoFailed;
  if (IOError > 255) {
    ExtError = machine_.Files().ExtendedError();
    IOError = ExtError.Code;
  }
  String255 text;
  const ErrorTextRec* found = nullptr;
  if (IoErrorTexts::FindErrorText(texts_.ErrorTexts.get(), IOError, found)) text = found->Text;
  text.Append(" (").Append(screen::WordStr(IOError)).Append(") ");
  String255 head(" Fehler beim "_cp);
  head.Append(op).Append('"').Append(name).Append('"').Append(' ');

  if (ReportMode == kReportDialog) {
    screen_.sound.ErrorBeep(1);
    LiteralOutput literal(writer_);
    IOState = boxes_.AskBox(head, text, question, "R", "L", "H", 'J') ? kIoRetry : kIoFailed;
  } else if (ReportMode == kReportLine) {
    head.Append(": ").Append(text);
    {
      LiteralOutput literal(writer_);
      writer_.WriteStr(head);
    }
    writer_.WriteChar(10);
  }
}

bool CheckedFiles::RefuseReadPastEnd(std::string_view name, std::string_view why) {
  String255 where(" Fehler beim Lesen in "_cp);
  where.Append(name).Append(" : ");
  boxes_.LiteralStopBox(FitLine(where, screen_.info.ScreenCols - 2), why);
  IOState = kIoFailed;
  return false;
}

// ---- Text files ----

bool CheckedFiles::FileExists(std::string_view name, bool non_empty) {
  // Read access is enough to know: installed data files are not ours to write.
  platform::DosFiles& files = machine_.Files();
  std::uint16_t handle = 0;
  bool exists = files.Open(name, platform::DosAccess::Read, handle) == 0;
  if (exists) {
    std::uint32_t size = 0;
    exists =
        files.Seek(handle, 0, platform::DosSeek::FromEnd, size) == 0 && (!non_empty || size > 0);
    files.Close(handle);
  }
  machine_.TextFiles().IOResult();
  return exists;
}

bool CheckedFiles::OpenCheckedText(CheckedText& f, std::string_view name, std::uint8_t max_len,
                                   std::uint8_t mode) {
  mode = screen::UpCaseChar(mode);
  if (mode != 'R' && mode != 'W') return false;
  f.Name = name;
  platform::RuntimeTextFiles& text = machine_.TextFiles();
  const bool opened = Checked(kOpening, f.Name, [&] {
    text.Assign(f.File, f.Name);
    if (mode == 'R') {
      text.Reset(f.File);
    } else {
      text.Rewrite(f.File);
    }
    return std::uint16_t{0};
  });
  if (opened) f.MaxLen = max_len;
  return opened;
}

bool CheckedFiles::CloseCheckedText(CheckedText& f) {
  return Checked(kClosing, f.Name, [&] {
    machine_.TextFiles().Close(f.File);
    return std::uint16_t{0};
  });
}

bool CheckedFiles::ReadCheckedLine(CheckedText& f, String255& s, bool whole_line) {
  platform::RuntimeTextFiles& text = machine_.TextFiles();
  if (text.Eof(f.File))
    return RefuseReadPastEnd(f.Name, " Versuch, über EoF hinaus zu lesen ! "_cp);
  const bool read = Checked(kReading, f.Name, [&] {
    text.Read(f.File, s);
    if (whole_line) text.ReadLn(f.File);
    return std::uint16_t{0};
  });
  if (read) s.Truncate(f.MaxLen);
  return read;
}

bool CheckedFiles::WriteCheckedLine(CheckedText& f, std::string_view s, bool whole_line) {
  s = s.substr(0, f.MaxLen);
  platform::RuntimeTextFiles& text = machine_.TextFiles();
  return Checked(kWriting, f.Name, [&] {
    text.Write(f.File, s);
    if (whole_line) text.WriteLn(f.File);
    return std::uint16_t{0};
  });
}

// ---- Record files ----

std::uint16_t CheckedFiles::CountRecords(CheckedFile& f) {
  std::uint32_t end = 0;
  if (const std::uint16_t code =
          machine_.Files().Seek(f.Handle, 0, platform::DosSeek::FromEnd, end)) {
    return SystemError(code);
  }
  // A record size of 0 would divide by zero: such a file holds no records.
  f.RecCount = f.RecSize == 0 ? 0 : static_cast<std::int32_t>(end / f.RecSize);
  return 0;
}

bool CheckedFiles::OpenCheckedFile(CheckedFile& f, std::string_view name, std::uint8_t attr,
                                   std::uint16_t rec_size, std::string_view mode) {
  f.Name = name;
  f.RecSize = rec_size;
  f.CurRec = 0;
  const bool writes = Has(mode, 'W');
  bool create = Has(mode, 'C');
  platform::DosAccess access = platform::DosAccess::Read;
  if (writes) {
    if (FileExists(f.Name, false)) {
      access = Has(mode, 'R') ? platform::DosAccess::ReadWrite : platform::DosAccess::Write;
    } else {
      create = true;
    }
  }
  platform::DosFiles& files = machine_.Files();
  const bool opened = Checked(kOpening, name, [&] {
    const std::uint16_t code =
        create ? files.Create(f.Name, attr, f.Handle) : files.Open(f.Name, access, f.Handle);
    return SystemError(code);
  });
  if (!opened) return false;

  if (Checked(kOpening, name, [&] { return CountRecords(f); }) && !create) {
    const bool append = writes && Has(mode, '+');
    Checked(kOpening, name, [&] {
      std::uint32_t position = 0;
      const std::uint16_t code =
          files.Seek(f.Handle, 0,
                     append ? platform::DosSeek::FromEnd : platform::DosSeek::FromStart, position);
      if (code == 0) f.CurRec = append ? f.RecCount : 0;
      return SystemError(code);
    });
  }
  // An open that fails leaves nothing open.
  if (IOState != kIoSuccess) files.Close(f.Handle);
  return IOState == kIoSuccess;
}

bool CheckedFiles::CreateTempFile(CheckedFile& f, std::string_view dir, std::uint16_t attr,
                                  std::uint16_t rec_size) {
  f.Name = dir;
  f.RecSize = rec_size;
  f.CurRec = 0;
  attr &= static_cast<std::uint16_t>(~kReadOnlyAttr);
  platform::DosFiles& files = machine_.Files();
  return Checked(kOpening, dir, [&] {
    std::string full_name;
    if (const std::uint16_t code = files.CreateUnique(dir, attr, f.Handle, full_name)) {
      return SystemError(code);
    }
    f.Name = full_name;
    const std::uint16_t counted = CountRecords(f);
    if (counted != 0) {
      // A repeated step makes a new file: this one would be left over.
      files.Close(f.Handle);
      files.Delete(f.Name);
    }
    return counted;
  });
}

bool CheckedFiles::SeekRecord(CheckedFile& f, std::int32_t n) {
  return Checked(kSeeking, f.Name, [&] {
    std::uint32_t position = 0;
    const std::uint16_t code = machine_.Files().Seek(f.Handle, std::int64_t{n} * f.RecSize,
                                                     platform::DosSeek::FromStart, position);
    if (code == 0) f.CurRec = n;
    return SystemError(code);
  });
}

bool CheckedFiles::ReadRecord(CheckedFile& f, std::span<std::uint8_t> buffer) {
  if (AtEndOfFile(f)) {
    return RefuseReadPastEnd(f.Name, " Versuch, über Dateiende hinaus zu lesen ! "_cp);
  }
  const std::span<std::uint8_t> record =
      buffer.first(std::min<std::size_t>(buffer.size(), f.RecSize));
  return Checked(kReading, f.Name, [&] {
    // A positioning that failed and was given up is reported once more, as the read's.
    if (!SeekRecord(f, f.CurRec)) return IOError;
    const std::uint16_t code = machine_.Files().ReadAll(f.Handle, record);
    if (code == 0) ++f.CurRec;
    return SystemError(code);
  });
}

bool CheckedFiles::WriteRecord(CheckedFile& f, std::span<const std::uint8_t> buffer) {
  const std::span<const std::uint8_t> record =
      buffer.first(std::min<std::size_t>(buffer.size(), f.RecSize));
  return Checked(kWriting, f.Name, [&] {
    if (!SeekRecord(f, f.CurRec)) return IOError;
    const std::uint16_t code = machine_.Files().WriteAll(f.Handle, record);
    if (code == 0) {
      if (f.CurRec >= f.RecCount) ++f.RecCount;
      ++f.CurRec;
    }
    return SystemError(code);
  });
}

bool CheckedFiles::CloseCheckedFile(CheckedFile& f) {
  return Checked(kClosing, f.Name, [&] {
    if (!SeekRecord(f, f.RecCount)) return IOError;
    return SystemError(machine_.Files().Close(f.Handle));
  });
}

bool CheckedFiles::DeleteCheckedFile(std::string_view name) {
  return Checked(kClosing, name, [&] { return SystemError(machine_.Files().Delete(name)); });
}

// ---- Whole files ----

bool CheckedFiles::WriteWholeRecord(CheckedFile& f, std::span<const std::uint8_t> bytes) {
  platform::DosFiles& files = machine_.Files();
  do {
    f.CurRec = 0;
    if (!WriteRecord(f, bytes)) return false;
    // A commit that failed may have lost what was written: a retry writes it again.
    IOError = SystemError(files.SetEnd(f.Handle));
    if (IOError == 0) {
      f.RecCount = f.CurRec;
      IOError = SystemError(files.Commit(f.Handle));
    }
    ReportIOError(kWriting, f.Name, kRetry);
  } while (IOState == kIoRetry);
  return IOState == kIoSuccess;
}

bool CheckedFiles::ReplaceCheckedFile(std::string_view name, std::span<const std::uint8_t> bytes) {
  platform::DosFiles& files = machine_.Files();
  const auto rec_size = static_cast<std::uint16_t>(bytes.size());
  // A reader blocked on a FIFO of that name would get nothing, and lose it.
  if (!Checked(kOpening, name, [&] { return SystemError(files.Replaceable(name)); })) return false;
  CheckedFile f;
  std::string new_file;
  bool in_place = false;
  const bool made = Checked(kOpening, name, [&] {
    const std::uint16_t code = files.CreateBeside(name, f.Handle, new_file);
    in_place = code == platform::dos_error::kAccessDenied;
    return in_place ? std::uint16_t{0} : SystemError(code);
  });
  if (!made) return false;
  if (!in_place) {
    f.Name = name;
    f.RecSize = rec_size;
    // The new file may be read by whoever could read the old one.
    files.ShareLike(new_file, name);
    const bool written = WriteWholeRecord(f, bytes);
    const bool closed = CloseCheckedFile(f);
    // A sticky directory lets only a file's owner (or the directory's)
    // rename over it, though the group may write it.
    const bool renamed = written && closed && Checked(kRenaming, name, [&] {
                           const std::uint16_t code = files.Rename(new_file, name);
                           in_place = code == platform::dos_error::kAccessDenied;
                           return in_place ? std::uint16_t{0} : SystemError(code);
                         });
    if (!renamed || in_place) files.Delete(new_file);
    if (!renamed) return false;
    if (!in_place) {
      return Checked(kWriting, name, [&] { return SystemError(files.CommitEntry(name)); });
    }
  }
  // The one case in which a failure can cost the old content.
  if (!OpenCheckedFile(f, name, 0, rec_size, "W")) return false;
  const bool written = WriteWholeRecord(f, bytes);
  return CloseCheckedFile(f) && written;
}

std::uint16_t CheckedFiles::TryLocks(CheckedLock& lock, std::string_view lock_name,
                                     std::string_view name) {
  platform::DosFiles& files = machine_.Files();
  std::uint16_t handle = 0;
  // Out of reach ("access denied"): a directory the player may not read;
  // a link, a directory or another player's file of mode 0600 at the lock
  // file's name.
  const std::uint16_t directory = files.TryLockDirectory(name, handle);
  if (directory == 0) {
    lock.Directory = handle;
  } else if (directory != platform::dos_error::kAccessDenied) {
    return directory;
  }
  const std::uint16_t file = files.TryLock(lock_name, handle);
  if (file == 0) {
    lock.File = handle;
    return 0;
  }
  if (file == platform::dos_error::kAccessDenied && lock.Directory) return 0;
  // What is held goes back while the rest is waited for: no two saves
  // each hold what the other waits for.
  UnlockCheckedFile(lock);
  return file;
}

bool CheckedFiles::LockCheckedFile(CheckedLock& lock, std::string_view lock_name,
                                   std::string_view name) {
  return Checked(kOpening, name, [&] {
    const std::uint32_t since = machine_.MonotonicMs();
    for (;;) {
      const std::uint16_t code = TryLocks(lock, lock_name, name);
      if (code != platform::dos_error::kLockViolation ||
          machine_.MonotonicMs() - since >= kLockPatienceMs) {
        return SystemError(code);
      }
      // The platform answers signals while it sleeps; Ctrl-Break is ours to act on.
      machine_.Delay(kLockRetryMs);
      control_.CheckAbort();
    }
  });
}

void CheckedFiles::UnlockCheckedFile(CheckedLock& lock) {
  platform::DosFiles& files = machine_.Files();
  for (std::optional<std::uint16_t>* held : {&lock.File, &lock.Directory}) {
    if (*held) files.Close(**held);
    held->reset();
  }
}

}  // namespace kamrel::windows
