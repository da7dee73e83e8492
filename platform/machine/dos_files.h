// File services by handle, as the operating system gave them: every call
// answers 0 for success or a DOS error code, and the last failure can be
// asked for its extended error information. POSIX underneath; names are
// POSIX paths taken as they are (case and separators untouched), relative
// names resolved against the platform's working directory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/temporary_files.h"
#include "platform/machine/file_mirror.h"

namespace kamrel::platform {

enum class DosAccess : std::uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class DosSeek : std::uint8_t { FromStart = 0, FromCurrent = 1, FromEnd = 2 };

// DOS error codes used by this layer.
namespace dos_error {
inline constexpr std::uint16_t kInvalidFunction = 1;
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInsufficientMemory = 8;
inline constexpr std::uint16_t kInvalidAccess = 12;
inline constexpr std::uint16_t kInvalidDrive = 15;
inline constexpr std::uint16_t kNotSameDevice = 17;
inline constexpr std::uint16_t kWriteProtected = 19;
inline constexpr std::uint16_t kUnknownUnit = 20;
inline constexpr std::uint16_t kDriveNotReady = 21;
inline constexpr std::uint16_t kSeekError = 25;
inline constexpr std::uint16_t kWriteFault = 29;
inline constexpr std::uint16_t kReadFault = 30;
inline constexpr std::uint16_t kGeneralFailure = 31;
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kLockViolation = 33;
inline constexpr std::uint16_t kHandleEof = 38;
inline constexpr std::uint16_t kDiskFull = 39;
inline constexpr std::uint16_t kFileExists = 80;
inline constexpr std::uint16_t kCannotMake = 82;
}  // namespace dos_error

struct ExtendedErrorInfo {
  std::uint16_t Code = 0;
  std::uint8_t Class = 0;
  std::uint8_t Action = 0;
  std::uint8_t Locus = 0;
  bool operator==(const ExtendedErrorInfo&) const = default;
};

// A failure a test makes the file services show.
enum class FileFault : std::uint8_t {
  MissingFile,       // opening, deleting or renaming the file: "file not found"
  MissingDirectory,  // every call that takes the name: "path not found"
  AccessDenied,      // every call that takes the name: "access denied"
  DiskFull,          // writing to it stores `Bytes` bytes, then "disk full"
  ShortRead,         // reading from it delivers `Bytes` bytes, then a read fault
  CommitFault,       // committing it to the disk: a write fault
  EntryCommitFault,  // committing its directory entry: a write fault
};

struct InjectedFault {
  // The file's name without its directory; "" for every file, and a name
  // ending in "*" for every name that begins with the rest.
  std::string Name;
  FileFault Fault = FileFault::MissingFile;
  std::uint32_t Bytes = 0;           // DiskFull, ShortRead: counted from the open
  std::uint32_t Times = UINT32_MAX;  // failing calls before the fault is gone
};

class DosFiles {
 public:
  explicit DosFiles(std::string working_directory);
  // Closes what is still open and deletes the temporary files.
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Only regular files are opened or created: anything else in a name's
  // place (a directory, a FIFO, a device) is refused with "access denied",
  // and no open waits.

  // Creates (or empties) a file; the read-only bit of `attributes` makes it read-only.
  std::uint16_t Create(std::string_view name, std::uint16_t attributes, std::uint16_t& handle);
  // Creates a new file under a unique name in `directory` ("" = working
  // directory), named KAM?????.TMP, readable by the owner only, and deleted
  // when the run ends, however it ends, unless it is renamed or deleted
  // first; `full_name` receives the name as the caller can open it:
  // `directory` followed by the new name.
  std::uint16_t CreateUnique(std::string_view directory, std::uint16_t attributes,
                             std::uint16_t& handle, std::string& full_name);
  // The same for a new file that is to take the place of `name`: beside it,
  // named `name` + ".NEU-?????", for the owner only until ShareLike.
  // Both are locked before their name appears, where the file system lets
  // a file be made nameless and named afterwards.
  std::uint16_t CreateBeside(std::string_view name, std::uint16_t& handle, std::string& full_name);
  std::uint16_t Open(std::string_view name, DosAccess access, std::uint16_t& handle);
  std::uint16_t Close(std::uint16_t handle);
  // A short count is not an error, as on DOS, except that a write that
  // cannot store everything reports the disk as full.
  std::uint16_t Read(std::uint16_t handle, std::span<std::uint8_t> buffer, std::uint16_t& count);
  std::uint16_t Write(std::uint16_t handle, std::span<const std::uint8_t> data,
                      std::uint16_t& count);
  // The whole buffer or a failure: a read that ends early answers 38.
  std::uint16_t ReadAll(std::uint16_t handle, std::span<std::uint8_t> buffer);
  std::uint16_t WriteAll(std::uint16_t handle, std::span<const std::uint8_t> data);
  // Offsets outside the 32-bit range of DOS answer 25.
  std::uint16_t Seek(std::uint16_t handle, std::int64_t offset, DosSeek origin,
                     std::uint32_t& position);
  // Ends the file at the current position (DOS wrote 0 bytes for this).
  std::uint16_t SetEnd(std::uint16_t handle);
  std::uint16_t Delete(std::string_view name);
  // Renames a file, replacing a file of the new name.
  std::uint16_t Rename(std::string_view old_name, std::string_view new_name);
  // 0 when a regular file may take the place of `name`: nothing is there,
  // or a regular file (through a link, too); "access denied" for a FIFO, a
  // device, a socket or a directory, which a rename would do away with.
  std::uint16_t Replaceable(std::string_view name);
  // Stores what was written to a file on the disk itself (DOS's commit).
  std::uint16_t Commit(std::uint16_t handle);
  // Stores the directory entry of `name` on the disk, so that a rename
  // survives a power cut.
  std::uint16_t CommitEntry(std::string_view name);
  // Gives a file the access rights of `like`, or, without such a file, the
  // rights a newly created file gets: a file put in another's place keeps
  // who may read it.
  std::uint16_t ShareLike(std::string_view name, std::string_view like);
  // Opens `name` (made when missing, never through a symbolic link) and
  // locks it for this process alone, without waiting: 33 while another
  // holds it. Closing the handle lets the next one in.
  std::uint16_t TryLock(std::string_view name, std::uint16_t& handle);
  // The same for the directory that holds `name`, which no rename in it
  // can replace and which a player who may not write in it can lock too
  // (a reader of it can). "Access denied" where it cannot be read.
  std::uint16_t TryLockDirectory(std::string_view name, std::uint16_t& handle);
  // Whether something of that name is there, whether or not it can be opened.
  bool Exists(std::string_view name) const;

  // Files left by a run that was killed. Only files no running program
  // holds go: every run holds a lock on its own temporary files.
  // The new files of CreateBeside for `name`; call only while holding the
  // lock under which they are made.
  void DeleteAbandonedReplacements(std::string_view name);
  // The files of CreateUnique in `directory` that this user owns; a file
  // younger than a few seconds stays, as its maker may not hold it yet.
  void DeleteAbandonedTemporaries(std::string_view directory);

  ExtendedErrorInfo ExtendedError() const { return extended_; }

  // Where files of the working directory are kept besides; null: nowhere.
  void SetMirror(FileMirror* mirror) { mirror_ = mirror; }
  // Writes the mirrored files as `files` has them into the working
  // directory. One that is unreadable there is a read fault to open or
  // create, and refused as a rename's target.
  void TakeMirrored(const std::vector<FileMirror::File>& files);

  // The path the operating system sees for a name.
  std::string HostPath(std::string_view name) const;

  const TemporaryFiles& Temporaries() const { return temporaries_; }

  // ---- For tests ----
  void InjectFault(InjectedFault fault) { faults_.push_back(std::move(fault)); }
  void ClearFaults() { faults_.clear(); }
  std::size_t OpenHandles() const { return handles_.size(); }

 private:
  struct OpenFile {
    int Fd = -1;
    std::string Path;
    std::uint32_t BytesRead = 0;
    std::uint32_t BytesWritten = 0;
  };

  // Records and returns the DOS code of a failure.
  std::uint16_t Fail(std::uint16_t code);
  // The same for an errno; `path` tells a missing directory from a missing file.
  std::uint16_t FailErrno(int posix_errno, const std::string& path = {});
  // A fault injected for a call that takes a name, or 0.
  std::uint16_t NameFault(const std::string& path, bool may_be_missing);
  // The first injected fault of a kind for the file at `path`.
  InjectedFault* KindFault(const std::string& path, FileFault kind);
  // Counts one use of an injected fault (dropping it after its last) and fails with `code`.
  std::uint16_t UseUp(InjectedFault& fault, std::uint16_t code);
  // Opens `path` with `flags` without waiting; anything but a regular file is refused.
  std::uint16_t OpenRegular(const std::string& path, int flags, mode_t mode, int& fd);
  // A new file `prefix` + five random characters + `suffix`, listed as
  // temporary and held by this run.
  std::uint16_t CreateNamed(const std::string& prefix, std::string_view suffix, mode_t mode,
                            std::uint16_t& handle, std::string& host_path);
  std::uint16_t Adopt(int fd, std::string path, std::uint16_t& handle);
  // Locks `fd` without waiting and adopts it (taking the mirror's lock with
  // the first such handle); closes it on failure.
  std::uint16_t AdoptLocked(int fd, std::string path, std::uint16_t& handle);
  OpenFile* Find(std::uint16_t handle);
  static std::string Normal(const std::string& path);
  // Whether `path` is a mirrored file that cannot be read.
  bool Unreadable(const std::string& path) const;

  std::string working_directory_;
  std::map<std::uint16_t, OpenFile> handles_;
  std::uint16_t next_handle_ = 5;  // 0..4 are the standard devices on DOS
  ExtendedErrorInfo extended_;
  TemporaryFiles temporaries_;
  std::vector<InjectedFault> faults_;
  std::minstd_rand names_;
  FileMirror* mirror_ = nullptr;
  // The handle of the lock that holds the mirror's (handles wrap round to 0).
  std::optional<std::uint16_t> mirror_lock_;
  // The host paths of the mirrored files that cannot be read (a few at most).
  std::vector<std::string> unreadable_;
};

// The DOS error code for a POSIX errno value.
std::uint16_t DosErrorFromErrno(int posix_errno);
// Error class, suggested action and locus of a DOS error code.
ExtendedErrorInfo DescribeDosError(std::uint16_t code);

}  // namespace kamrel::platform
