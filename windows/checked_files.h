// Every file access of the program: operations that check each step, tell
// the user what failed and offer to repeat it. Text files go through the
// runtime's text files, files of fixed-size records through the file
// services by handle; one reporter and one retry protocol serve both,
// steered by ReportMode. Each operation returns true on success and leaves
// the step's error in IOError and the outcome in IOState.
//
// Names keep their case and use "/" as on any POSIX system.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/short_string.h"
#include "platform/machine/platform.h"
#include "screen/screen_module.h"
#include "windows/text_writer.h"

namespace kamrel::windows {

class IoErrorTexts;
class MessageBoxes;
class ProgramControl;

// Today's paths are longer than DOS allowed; the program's strings hold 255.
using FilePath = ShortString<255>;

// ReportMode: how a failure is told.
inline constexpr std::uint8_t kReportSilent = 0;  // and every other value
inline constexpr std::uint8_t kReportLine = 1;
inline constexpr std::uint8_t kReportDialog = 2;

// IOState: the outcome of the last report.
inline constexpr std::int16_t kIoFailed = -1;
inline constexpr std::int16_t kIoRetry = 0;
inline constexpr std::int16_t kIoSuccess = 1;

struct CheckedText {
  platform::TextFile File;
  FilePath Name;            // as passed to the open
  std::uint8_t MaxLen = 0;  // longer lines are cut, reading and writing
};

// The lock of a save: the directory's, which every save in it can take
// whatever stands at the lock file's name, and the lock file's, which keeps
// out runs that take only that one; either alone where the other is out of
// reach.
struct CheckedLock {
  std::optional<std::uint16_t> Directory;
  std::optional<std::uint16_t> File;
};

struct CheckedFile {
  FilePath Name;
  std::uint16_t Handle = 0;
  std::uint16_t RecSize = 0;
  std::int32_t CurRec = 0;    // the record at the file position, 0-based
  std::int32_t RecCount = 0;  // records in the file
};

// The part of a path after its last "/", at most 12 characters.
ShortString<12> FileNamePart(std::string_view path);

// A stop-box line that does not fit `width` columns, cut and ended with "...".
String255 FitLine(std::string_view text, int width);

// While alive, texts from files and the environment keep their layout:
// backspace and line feed show as their glyphs, and a tab, which the writer
// always expands, takes one cell.
class LiteralOutput {
 public:
  explicit LiteralOutput(TextWriter& writer)
      : writer_(writer), control_chars_(writer.ControlChars), tab_width_(writer.TabWidth) {
    writer_.ControlChars = 0;
    writer_.TabWidth = 1;
  }
  ~LiteralOutput() {
    writer_.ControlChars = control_chars_;
    writer_.TabWidth = tab_width_;
  }
  LiteralOutput(const LiteralOutput&) = delete;
  LiteralOutput& operator=(const LiteralOutput&) = delete;

 private:
  TextWriter& writer_;
  std::uint8_t control_chars_;
  std::uint8_t tab_width_;
};

class CheckedFiles {
 public:
  // `control`, `boxes` and `texts` are only bound here; they are used once
  // a file fails or waits.
  CheckedFiles(platform::Platform& machine, screen::ScreenModule& screen, ProgramControl& control,
               TextWriter& writer, MessageBoxes& boxes, const IoErrorTexts& texts);

  // Looks at IOError (or the runtime's pending result), sets IOState and
  // tells the user as ReportMode says.
  void ReportIOError(std::string_view op, std::string_view name, std::string_view question);

  // ---- Text files ----
  // Quietly: whether the file opens for reading (and, with `non_empty`, holds something).
  bool FileExists(std::string_view name, bool non_empty);
  // Mode "R" reads, "W" creates or empties; any other letter fails without a report.
  bool OpenCheckedText(CheckedText& f, std::string_view name, std::uint8_t max_len,
                       std::uint8_t mode);
  bool CloseCheckedText(CheckedText& f);
  // The line up to its end; with `whole_line` its rest and its end are skipped too.
  bool ReadCheckedLine(CheckedText& f, String255& s, bool whole_line);
  bool WriteCheckedLine(CheckedText& f, std::string_view s, bool whole_line);

  // ---- Record files ----
  // Mode letters, upper case, in any order: "C" create (an existing file is
  // emptied), "R" read, "W" write (creating a missing file), "+" with "W":
  // start after the last record.
  bool OpenCheckedFile(CheckedFile& f, std::string_view name, std::uint8_t attr,
                       std::uint16_t rec_size, std::string_view mode);
  // A new file under a unique name in `dir` (which ends with "/"); F.Name
  // becomes its full name. It is deleted when the run ends, unless deleted before.
  bool CreateTempFile(CheckedFile& f, std::string_view dir, std::uint16_t attr,
                      std::uint16_t rec_size);
  bool SeekRecord(CheckedFile& f, std::int32_t n);
  // Record CurRec, RecSize bytes of `buffer`.
  bool ReadRecord(CheckedFile& f, std::span<std::uint8_t> buffer);
  bool WriteRecord(CheckedFile& f, std::span<const std::uint8_t> buffer);
  bool CloseCheckedFile(CheckedFile& f);
  bool DeleteCheckedFile(std::string_view name);
  static bool AtEndOfFile(const CheckedFile& f) { return f.CurRec >= f.RecCount; }

  // ---- Whole files ----
  // Makes `bytes` the content of `name`: written to a new file beside it,
  // committed to the disk and renamed over the old one, so that a failure
  // half-way keeps the old content. Where the directory takes no new file,
  // or refuses the rename over another's file that the player may write
  // (a sticky directory), the old one is written over in place instead.
  // What is there and no file (a FIFO, a device) is refused and stays.
  // Every dialog names `name`. `bytes` go as one record: at most 65535 of them.
  bool ReplaceCheckedFile(std::string_view name, std::span<const std::uint8_t> bytes);
  // Takes the lock of the saves of `name` (its directory's and the lock
  // file `lock_name`'s) for this process alone, until UnlockCheckedFile.
  // Whoever holds it is waited for a few seconds at most (Ctrl-Break and
  // the world's requests to end are answered meanwhile); then the wait is
  // reported like a locked file. The dialog names `name`.
  bool LockCheckedFile(CheckedLock& lock, std::string_view lock_name, std::string_view name);
  void UnlockCheckedFile(CheckedLock& lock);
  static constexpr std::uint32_t kLockPatienceMs = 3000;

  std::uint16_t IOError = 0;
  std::int16_t IOState = kIoSuccess;
  std::uint8_t ReportMode = kReportDialog;
  platform::ExtendedErrorInfo ExtError;

 private:
  // The retry protocol: the step, then the report, again while a retry is wanted.
  template <typename Step>
  bool Checked(std::string_view op, std::string_view name, Step step);
  // The code a failed system call leaves in IOError.
  static std::uint16_t SystemError(std::uint16_t code) {
    return static_cast<std::uint16_t>(code << 8);
  }
  // The stop box of a read beyond the end: nothing is read; false.
  bool RefuseReadPastEnd(std::string_view name, std::string_view why);
  // Counts the records of an open file; fails with the system's code.
  std::uint16_t CountRecords(CheckedFile& f);
  // One try at both locks of LockCheckedFile: 0 with at least one of them
  // held, else the system's code; nothing stays held on failure.
  std::uint16_t TryLocks(CheckedLock& lock, std::string_view lock_name, std::string_view name);
  // `bytes` as the one record of `f`, the file ended after it and committed
  // to the disk; a retry writes it all again.
  bool WriteWholeRecord(CheckedFile& f, std::span<const std::uint8_t> bytes);

  platform::Platform& machine_;
  screen::ScreenModule& screen_;
  ProgramControl& control_;
  TextWriter& writer_;
  MessageBoxes& boxes_;
  const IoErrorTexts& texts_;
};

}  // namespace kamrel::windows
