#include "platform/machine/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/host/file_bytes.h"
#include "platform/host/paths.h"

namespace kamrel::platform {

std::uint16_t DosErrorFromErrno(int posix_errno) {
  switch (posix_errno) {
    case ENOSYS:
    case EOPNOTSUPP: return dos_error::kInvalidFunction;
    case ENOENT: return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY: return dos_error::kAccessDenied;
    case EBADF: return dos_error::kInvalidHandle;
    case ENOMEM: return dos_error::kInsufficientMemory;
    case EINVAL: return dos_error::kInvalidAccess;
    case ENODEV: return dos_error::kUnknownUnit;
    case ENXIO:
    case ENOMEDIUM: return dos_error::kDriveNotReady;
    case EXDEV: return dos_error::kNotSameDevice;
    case ESPIPE:
    case EOVERFLOW: return dos_error::kSeekError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos_error::kDiskFull;
    case EEXIST: return dos_error::kFileExists;
    case ETXTBSY:
    case EBUSY: return dos_error::kSharingViolation;
    case EAGAIN: return dos_error::kLockViolation;
    default: return dos_error::kGeneralFailure;
  }
}

ExtendedErrorInfo DescribeDosError(std::uint16_t code) {
  // Classes: 1 out of resource, 3 authorization, 5 hardware, 7 application,
  // 8 not found, 9 bad format, 10 locked, 11 media, 12 exists, 13 unknown.
  // Actions: 1 retry, 2 retry later, 3 reenter, 4 abort after cleanup,
  // 7 retry after user intervention. Loci: 1 unknown, 2 disk, 5 memory.
  struct Row {
    std::uint16_t Code;
    std::uint8_t Class, Action, Locus;
  };
  static constexpr Row kRows[] = {
      {dos_error::kInvalidFunction, 7, 4, 1},    {dos_error::kFileNotFound, 8, 3, 2},
      {dos_error::kPathNotFound, 8, 3, 2},       {dos_error::kTooManyOpenFiles, 1, 4, 1},
      {dos_error::kAccessDenied, 3, 3, 2},       {dos_error::kInvalidHandle, 7, 4, 1},
      {dos_error::kInsufficientMemory, 1, 4, 5}, {dos_error::kInvalidAccess, 7, 4, 1},
      {dos_error::kInvalidDrive, 8, 3, 2},       {dos_error::kNotSameDevice, 13, 3, 2},
      {dos_error::kWriteProtected, 11, 7, 2},    {dos_error::kUnknownUnit, 5, 4, 2},
      {dos_error::kDriveNotReady, 5, 7, 2},      {dos_error::kSeekError, 11, 1, 2},
      {dos_error::kWriteFault, 11, 1, 2},        {dos_error::kReadFault, 11, 1, 2},
      {dos_error::kGeneralFailure, 13, 4, 1},    {dos_error::kSharingViolation, 10, 2, 2},
      {dos_error::kLockViolation, 10, 2, 2},     {dos_error::kHandleEof, 9, 4, 2},
      {dos_error::kDiskFull, 1, 4, 2},           {dos_error::kFileExists, 12, 3, 2},
      {dos_error::kCannotMake, 1, 4, 2},
  };
  for (const Row& row : kRows) {
    if (row.Code == code) return {code, row.Class, row.Action, row.Locus};
  }
  return {code, 13, 4, 1};
}

namespace {

// A read or write on an open handle: a device error is a fault of that
// direction, and a handle not opened for it is refused as DOS refused it.
std::uint16_t TransferError(int posix_errno, std::uint16_t fault) {
  if (posix_errno == EIO) return fault;
  if (posix_errno == EBADF) return dos_error::kAccessDenied;
  return DosErrorFromErrno(posix_errno);
}

// Whether a fault was injected for the file at `path`: one without a name
// is for every file, one ending in "*" for every name beginning so.
bool FaultFor(const InjectedFault& fault, const std::string& path) {
  const std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
  if (!fault.Name.empty() && fault.Name.back() == '*') {
    return name.starts_with(std::string_view(fault.Name).substr(0, fault.Name.size() - 1));
  }
  return fault.Name.empty() || fault.Name == name;
}

// Unique names: upper case and digits, as DOS made them.
constexpr std::string_view kNameChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kUniqueChars = 5;
constexpr int kUniqueTries = 100;
constexpr std::string_view kTemporaryPrefix = "KAM";
constexpr std::string_view kTemporarySuffix = ".TMP";
constexpr std::string_view kReplacementSuffix = ".NEU-";
// How long a new file may stand unlocked between its creation and its lock.
constexpr std::time_t kSettleSeconds = 5;

// Whether `name` is `prefix`, the unique characters and `suffix`.
bool NamedUniquely(std::string_view name, std::string_view prefix, std::string_view suffix) {
  if (name.size() != prefix.size() + kUniqueChars + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return false;
  }
  return name.substr(prefix.size(), kUniqueChars).find_first_not_of(kNameChars) ==
         std::string_view::npos;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Deletes the files in `directory` whose names `matches` accepts and that
// no process holds a lock on; `settled` decides on the others by their
// state. Failures leave a file where it is.
template <typename Matches, typename Settled>
void DeleteUnheld(const std::string& directory, Matches matches, Settled settled) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!matches(name)) continue;
    const std::string path = directory + "/" + std::string(name);
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || !settled(before)) {
      continue;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && opened.st_ino == before.st_ino &&
        opened.st_dev == before.st_dev && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// A second descriptor of the file `fd` is open on (at `path`), to hold its
// lock. The web's libc copies a descriptor by opening the name again with
// the flags of the first open, which O_EXCL refuses: there the name is
// opened anew.
int LockDescriptor(int fd, const std::string& path) {
#ifdef __EMSCRIPTEN__
  (void)fd;
  return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
#else
  (void)path;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
#endif
}

// A new file in `directory` that has no name yet, or -1 where the file
// system or the kernel makes none (the named way then says why, if it fails too).
int MakeNameless(const std::string& directory, mode_t mode) {
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
#else
  (void)directory;
  (void)mode;
  return -1;
#endif
}

// Gives the nameless file `fd` the name `path`: 0, or the errno (EEXIST
// when the name is taken). Through /proc, as naming a descriptor directly
// takes a privilege; where that fails (no /proc mounted), the caller makes
// its file by name.
int NameNameless(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                          : errno;
}

// An exclusive lock on `fd` without waiting: 0, or the errno.
int LockNow(int fd) {
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked == 0 ? 0 : errno;
}

}  // namespace

DosFiles::DosFiles(std::string working_directory)
    : working_directory_(std::move(working_directory)), names_(std::random_device{}()) {}

DosFiles::~DosFiles() {
  for (const auto& [handle, file] : handles_) ::close(file.Fd);
  temporaries_.DeleteAll();
}

std::string DosFiles::HostPath(std::string_view name) const {
  if (working_directory_.empty() || (!name.empty() && name.front() == '/')) {
    return std::string(name.empty() ? "." : name);
  }
  std::string path = working_directory_;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string DosFiles::Normal(const std::string& path) { return NormalPath(path); }

std::uint16_t DosFiles::Fail(std::uint16_t code) {
  extended_ = DescribeDosError(code);
  return code;
}

std::uint16_t DosFiles::FailErrno(int posix_errno, const std::string& path) {
  std::uint16_t code = DosErrorFromErrno(posix_errno);
  // DOS tells a missing directory from a missing file.
  if (code == dos_error::kFileNotFound && !path.empty()) {
    const std::size_t slash = path.rfind('/');
    struct stat info {};
    if (slash != std::string::npos && slash > 0 &&
        ::stat(path.substr(0, slash).c_str(), &info) != 0) {
      code = dos_error::kPathNotFound;
    }
  }
  return Fail(code);
}

std::uint16_t DosFiles::NameFault(const std::string& path, bool may_be_missing) {
  for (InjectedFault& fault : faults_) {
    if (!FaultFor(fault, path)) continue;
    std::uint16_t code = 0;
    switch (fault.Fault) {
      case FileFault::MissingFile:
        if (may_be_missing) code = dos_error::kFileNotFound;
        break;
      case FileFault::MissingDirectory: code = dos_error::kPathNotFound; break;
      case FileFault::AccessDenied: code = dos_error::kAccessDenied; break;
      default: break;
    }
    if (code != 0) return UseUp(fault, code);
  }
  return 0;
}

InjectedFault* DosFiles::KindFault(const std::string& path, FileFault kind) {
  for (InjectedFault& fault : faults_) {
    if (fault.Fault == kind && FaultFor(fault, path)) return &fault;
  }
  return nullptr;
}

std::uint16_t DosFiles::UseUp(InjectedFault& fault, std::uint16_t code) {
  if (--fault.Times == 0) std::erase_if(faults_, [&](const auto& f) { return &f == &fault; });
  return Fail(code);
}

std::uint16_t DosFiles::Adopt(int fd, std::string path, std::uint16_t& handle) {
  handle = next_handle_++;
  handles_[handle] = OpenFile{fd, std::move(path)};
  return 0;
}

DosFiles::OpenFile* DosFiles::Find(std::uint16_t handle) {
  const auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

std::uint16_t DosFiles::OpenRegular(const std::string& path, int flags, mode_t mode, int& fd) {
  // A FIFO would block the open until someone writes to it.
  fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  // A link where none may be; a FIFO nobody reads, a socket: no file either.
  if (fd < 0 && ((errno == ELOOP && (flags & O_NOFOLLOW)) || errno == ENXIO)) {
    return Fail(dos_error::kAccessDenied);
  }
  if (fd < 0) return FailErrno(errno, path);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    fd = -1;
    return Fail(dos_error::kAccessDenied);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

std::uint16_t DosFiles::Create(std::string_view name, std::uint16_t attributes,
                               std::uint16_t& handle) {
  const mode_t mode = (attributes & 1) ? 0444 : 0666;
  const std::string path = HostPath(name);
  if (const std::uint16_t fault = NameFault(path, false)) return fault;
  if (Unreadable(path)) return Fail(dos_error::kReadFault);
  int fd = -1;
  if (const std::uint16_t code = OpenRegular(path, O_RDWR | O_CREAT | O_TRUNC, mode, fd)) {
    return code;
  }
  return Adopt(fd, path, handle);
}

std::uint16_t DosFiles::CreateNamed(const std::string& prefix, std::string_view suffix, mode_t mode,
                                    std::uint16_t& handle, std::string& host_path) {
  if (const std::uint16_t fault = NameFault(prefix + std::string(suffix), false)) return fault;
  std::uniform_int_distribution<std::size_t> pick(0, kNameChars.size() - 1);
  const auto next_name = [&] {
    host_path = prefix;
    for (std::size_t i = 0; i < kUniqueChars; ++i) host_path += kNameChars[pick(names_)];
    host_path += suffix;
  };
  // Held for as long as it is listed: a run that looks for files left
  // behind leaves this one alone. The table takes the lock's descriptor,
  // on failure too.
  const auto listed = [&](int fd, int lock) {
    if (!temporaries_.Add(Normal(host_path), lock)) {
      ::close(fd);
      ::unlink(host_path.c_str());
      return Fail(dos_error::kTooManyOpenFiles);
    }
    return Adopt(fd, host_path, handle);
  };

  // Made without a name, locked and then named, the file is never seen
  // unlocked. Where that cannot be, it is made by its name and locked at once.
  if (const int fd = MakeNameless(DirectoryOf(prefix), mode); fd >= 0) {
    const int lock = LockDescriptor(fd, {});
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
      if (lock >= 0) ::close(lock);
      ::close(fd);
      return Fail(dos_error::kTooManyOpenFiles);
    }
    int error = EEXIST;
    for (int attempt = 0; attempt < kUniqueTries && error == EEXIST; ++attempt) {
      next_name();
      error = NameNameless(fd, host_path);
      if (error == 0) return listed(fd, lock);
    }
    ::close(lock);
    ::close(fd);
    if (error == EEXIST) return Fail(dos_error::kCannotMake);
  }
  for (int attempt = 0; attempt < kUniqueTries; ++attempt) {
    next_name();
    const int fd =
        ::open(host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return FailErrno(errno, host_path);
    int lock = LockDescriptor(fd, host_path);
    if (lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
      ::close(lock);
      lock = -1;
    }
    if (lock < 0) {
      ::close(fd);
      ::unlink(host_path.c_str());
      return Fail(dos_error::kTooManyOpenFiles);
    }
    return listed(fd, lock);
  }
  // Every name tried is taken: the directory holds no new entry.
  return Fail(dos_error::kCannotMake);
}

std::uint16_t DosFiles::CreateUnique(std::string_view directory, std::uint16_t attributes,
                                     std::uint16_t& handle, std::string& full_name) {
  std::string dir(directory);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string host;
  const mode_t mode = (attributes & 1) ? 0400 : 0600;
  if (const std::uint16_t code = CreateNamed(HostPath(dir + std::string(kTemporaryPrefix)),
                                             kTemporarySuffix, mode, handle, host)) {
    return code;
  }
  full_name = dir + host.substr(host.rfind('/') + 1);
  return 0;
}

std::uint16_t DosFiles::CreateBeside(std::string_view name, std::uint16_t& handle,
                                     std::string& full_name) {
  std::string host;
  if (const std::uint16_t code = CreateNamed(
          HostPath(std::string(name) + std::string(kReplacementSuffix)), "", 0600, handle, host)) {
    return code;
  }
  full_name =
      std::string(name) + host.substr(host.size() - kReplacementSuffix.size() - kUniqueChars);
  return 0;
}

std::uint16_t DosFiles::Open(std::string_view name, DosAccess access, std::uint16_t& handle) {
  int flags = 0;
  switch (access) {
    case DosAccess::Read: flags = O_RDONLY; break;
    case DosAccess::Write: flags = O_WRONLY; break;
    case DosAccess::ReadWrite: flags = O_RDWR; break;
    default: return Fail(dos_error::kInvalidAccess);
  }
  const std::string path = HostPath(name);
  if (const std::uint16_t fault = NameFault(path, true)) return fault;
  if (Unreadable(path)) return Fail(dos_error::kReadFault);
  int fd = -1;
  if (const std::uint16_t code = OpenRegular(path, flags, 0, fd)) return code;
  return Adopt(fd, path, handle);
}

std::uint16_t DosFiles::Close(std::uint16_t handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(dos_error::kInvalidHandle);
  const int fd = it->second.Fd;
  handles_.erase(it);
  if (mirror_lock_ == handle) {
    mirror_lock_.reset();
    mirror_->Release();
  }
  // The data must really be stored: a close that loses it is a failure.
  if (::close(fd) != 0) return FailErrno(errno);
  return 0;
}

std::uint16_t DosFiles::Read(std::uint16_t handle, std::span<std::uint8_t> buffer,
                             std::uint16_t& count) {
  count = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return Fail(dos_error::kInvalidHandle);
  std::size_t wanted = buffer.size();
  InjectedFault* fault = KindFault(file->Path, FileFault::ShortRead);
  if (fault != nullptr) {
    wanted = std::min<std::size_t>(wanted, fault->Bytes - std::min(fault->Bytes, file->BytesRead));
  }
  std::size_t done = 0;
  std::uint16_t code = 0;
  while (done < wanted) {
    const ssize_t n = ::read(file->Fd, buffer.data() + done, wanted - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      code = Fail(TransferError(errno, dos_error::kReadFault));
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  count = static_cast<std::uint16_t>(done);
  file->BytesRead += static_cast<std::uint32_t>(done);
  if (code == 0 && fault != nullptr && done < buffer.size() && done == wanted) {
    code = UseUp(*fault, dos_error::kReadFault);
  }
  return code;
}

std::uint16_t DosFiles::Write(std::uint16_t handle, std::span<const std::uint8_t> data,
                              std::uint16_t& count) {
  count = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return Fail(dos_error::kInvalidHandle);
  std::size_t room = data.size();
  InjectedFault* fault = KindFault(file->Path, FileFault::DiskFull);
  if (fault != nullptr) {
    room = std::min<std::size_t>(room, fault->Bytes - std::min(fault->Bytes, file->BytesWritten));
  }
  std::size_t done = 0;
  std::uint16_t code = 0;
  while (done < room) {
    const ssize_t n = ::write(file->Fd, data.data() + done, room - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      code = Fail(TransferError(errno, dos_error::kWriteFault));
      break;
    }
    if (n == 0) {
      code = Fail(dos_error::kDiskFull);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  count = static_cast<std::uint16_t>(done);
  file->BytesWritten += static_cast<std::uint32_t>(done);
  if (code == 0 && fault != nullptr && done < data.size()) {
    code = UseUp(*fault, dos_error::kDiskFull);
  }
  return code;
}

std::uint16_t DosFiles::ReadAll(std::uint16_t handle, std::span<std::uint8_t> buffer) {
  std::uint16_t count = 0;
  if (const std::uint16_t code = Read(handle, buffer, count)) return code;
  return count == buffer.size() ? 0 : Fail(dos_error::kHandleEof);
}

std::uint16_t DosFiles::WriteAll(std::uint16_t handle, std::span<const std::uint8_t> data) {
  std::uint16_t count = 0;
  if (const std::uint16_t code = Write(handle, data, count)) return code;
  return count == data.size() ? 0 : Fail(dos_error::kDiskFull);
}

std::uint16_t DosFiles::Seek(std::uint16_t handle, std::int64_t offset, DosSeek origin,
                             std::uint32_t& position) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return Fail(dos_error::kInvalidHandle);
  if (offset < std::numeric_limits<std::int32_t>::min() ||
      offset > std::numeric_limits<std::int32_t>::max()) {
    return Fail(dos_error::kSeekError);
  }
  const int whence = origin == DosSeek::FromStart     ? SEEK_SET
                     : origin == DosSeek::FromCurrent ? SEEK_CUR
                                                      : SEEK_END;
  const off_t result = ::lseek(file->Fd, static_cast<off_t>(offset), whence);
  if (result < 0) return errno == EINVAL ? Fail(dos_error::kSeekError) : FailErrno(errno);
  if (result > std::numeric_limits<std::uint32_t>::max()) return Fail(dos_error::kSeekError);
  position = static_cast<std::uint32_t>(result);
  return 0;
}

std::uint16_t DosFiles::SetEnd(std::uint16_t handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return Fail(dos_error::kInvalidHandle);
  const off_t end = ::lseek(file->Fd, 0, SEEK_CUR);
  if (end < 0 || ::ftruncate(file->Fd, end) != 0) {
    return Fail(TransferError(errno, dos_error::kWriteFault));
  }
  return 0;
}

std::uint16_t DosFiles::Delete(std::string_view name) {
  const std::string path = HostPath(name);
  if (const std::uint16_t fault = NameFault(path, true)) return fault;
  if (IsDirectory(path)) return Fail(dos_error::kAccessDenied);
  if (::unlink(path.c_str()) != 0) return FailErrno(errno, path);
  temporaries_.Remove(Normal(path));
  return 0;
}

std::uint16_t DosFiles::Rename(std::string_view old_name, std::string_view new_name) {
  const std::string from = HostPath(old_name);
  const std::string to = HostPath(new_name);
  if (const std::uint16_t fault = NameFault(from, true)) return fault;
  if (const std::uint16_t fault = NameFault(to, false)) return fault;
  if (Unreadable(to)) return Fail(dos_error::kAccessDenied);
  if (mirror_ != nullptr && mirror_->Mirrors(new_name)) {
    // Stored first: a store that fails leaves the old file as it was.
    std::vector<std::uint8_t> bytes;
    if (!ReadFileBytes(from, bytes)) return FailErrno(errno, from);
    if (const std::uint16_t code = mirror_->Store(new_name, bytes)) return Fail(code);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return FailErrno(errno, from);
  // The file is kept under its new name, and a temporary one of that name is gone.
  temporaries_.Remove(Normal(from));
  temporaries_.Remove(Normal(to));
  return 0;
}

std::uint16_t DosFiles::Replaceable(std::string_view name) {
  const std::string path = HostPath(name);
  if (const std::uint16_t fault = NameFault(path, false)) return fault;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    // Nothing there, or a link to nothing: the rename makes the file.
    return errno == ENOENT ? 0 : FailErrno(errno, path);
  }
  return S_ISREG(info.st_mode) ? 0 : Fail(dos_error::kAccessDenied);
}

std::uint16_t DosFiles::Commit(std::uint16_t handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return Fail(dos_error::kInvalidHandle);
  if (InjectedFault* fault = KindFault(file->Path, FileFault::CommitFault)) {
    return UseUp(*fault, dos_error::kWriteFault);
  }
  if (::fsync(file->Fd) != 0) return Fail(TransferError(errno, dos_error::kWriteFault));
  return 0;
}

std::uint16_t DosFiles::CommitEntry(std::string_view name) {
  const std::string path = HostPath(name);
  if (InjectedFault* fault = KindFault(path, FileFault::EntryCommitFault)) {
    return UseUp(*fault, dos_error::kWriteFault);
  }
  const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailErrno(errno, path);
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems keep no directory to commit.
  if (synced != 0 && error != EINVAL && error != EROFS) {
    return Fail(TransferError(error, dos_error::kWriteFault));
  }
  return 0;
}

std::uint16_t DosFiles::ShareLike(std::string_view name, std::string_view like) {
  const std::string path = HostPath(name);
  struct stat info {};
  mode_t mode = 0;
  if (::stat(HostPath(like).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::chmod(path.c_str(), mode) != 0) return FailErrno(errno, path);
  return 0;
}

std::uint16_t DosFiles::TryLock(std::string_view name, std::uint16_t& handle) {
  const std::string path = HostPath(name);
  if (const std::uint16_t fault = NameFault(path, false)) return fault;
  int fd = -1;
  // Read access is enough for a lock; a link in its place could make a
  // file anywhere.
  if (const std::uint16_t code = OpenRegular(path, O_RDONLY | O_CREAT | O_NOFOLLOW, 0666, fd)) {
    return code;
  }
  return AdoptLocked(fd, path, handle);
}

std::uint16_t DosFiles::TryLockDirectory(std::string_view name, std::uint16_t& handle) {
  const std::string directory = DirectoryOf(HostPath(name));
  if (const std::uint16_t fault = NameFault(directory, false)) return fault;
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailErrno(errno, directory);
  return AdoptLocked(fd, directory, handle);
}

std::uint16_t DosFiles::AdoptLocked(int fd, std::string path, std::uint16_t& handle) {
  if (const int error = LockNow(fd)) {
    ::close(fd);
    return error == EWOULDBLOCK ? Fail(dos_error::kLockViolation) : FailErrno(error, path);
  }
  const bool mirrored = mirror_ != nullptr && !mirror_lock_;
  if (mirrored) {
    std::vector<FileMirror::File> stored;
    if (!mirror_->TryAcquire(stored)) {
      ::close(fd);
      return Fail(dos_error::kLockViolation);
    }
    TakeMirrored(stored);
  }
  const std::uint16_t code = Adopt(fd, std::move(path), handle);
  if (mirrored) mirror_lock_ = handle;
  return code;
}

bool DosFiles::Unreadable(const std::string& path) const {
  return std::find(unreadable_.begin(), unreadable_.end(), Normal(path)) != unreadable_.end();
}

void DosFiles::TakeMirrored(const std::vector<FileMirror::File>& files) {
  for (const FileMirror::File& file : files) {
    const std::string path = HostPath(file.Name);
    std::erase(unreadable_, Normal(path));
    if (!file.Present) {
      ::unlink(path.c_str());
      continue;
    }
    // Something is there, so the program asks after it and does not make a new one.
    if (file.Unreadable) {
      unreadable_.push_back(Normal(path));
      WriteFileBytes(path, {});
      continue;
    }
    WriteFileBytes(path, {reinterpret_cast<const char*>(file.Bytes.data()), file.Bytes.size()});
  }
}

bool DosFiles::Exists(std::string_view name) const {
  const std::string path = HostPath(name);
  for (const InjectedFault& fault : faults_) {
    if (FaultFor(fault, path) &&
        (fault.Fault == FileFault::MissingFile || fault.Fault == FileFault::MissingDirectory)) {
      return false;
    }
  }
  struct stat info {};
  // A name that cannot even be looked at is there for all we know.
  return ::stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

void DosFiles::DeleteAbandonedReplacements(std::string_view name) {
  const std::string path = HostPath(name);
  const std::string prefix = path.substr(path.rfind('/') + 1) + std::string(kReplacementSuffix);
  DeleteUnheld(
      DirectoryOf(path), [&](std::string_view entry) { return NamedUniquely(entry, prefix, ""); },
      [](const struct stat&) { return true; });
}

void DosFiles::DeleteAbandonedTemporaries(std::string_view directory) {
  const uid_t user = ::geteuid();
  const std::time_t settled_before = std::time(nullptr) - kSettleSeconds;
  DeleteUnheld(
      Normal(HostPath(directory)),
      [](std::string_view entry) {
        return NamedUniquely(entry, kTemporaryPrefix, kTemporarySuffix);
      },
      [&](const struct stat& info) {
        return info.st_uid == user && info.st_mtime < settled_before;
      });
}

}  // namespace kamrel::platform
