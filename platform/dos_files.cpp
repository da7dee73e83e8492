#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kamrel::platform {

std::uint16_t DosErrorFromErrno(int posix_errno) {
  switch (posix_errno) {
    case ENOENT: return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return dos_error::kAccessDenied;
    case EROFS: return dos_error::kWriteProtected;
    case EBADF: return dos_error::kInvalidHandle;
    case ENOMEM: return dos_error::kInsufficientMemory;
    case EINVAL: return dos_error::kInvalidAccess;
    case ESPIPE:
    case EOVERFLOW: return dos_error::kSeekError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos_error::kDiskFull;
    case EEXIST: return dos_error::kFileExists;
    case ETXTBSY:
    case EBUSY: return dos_error::kSharingViolation;
    default: return dos_error::kGeneralFailure;
  }
}

namespace {

// Error class, suggested action and locus as DOS reported them.
ExtendedErrorInfo Describe(std::uint16_t code) {
  ExtendedErrorInfo info;
  info.Code = code;
  switch (code) {
    case dos_error::kFileNotFound:
    case dos_error::kPathNotFound:
      info.Class = 8;
      info.Action = 3;
      info.Locus = 2;
      break;
    case dos_error::kAccessDenied:
      info.Class = 3;
      info.Action = 3;
      info.Locus = 2;
      break;
    case dos_error::kTooManyOpenFiles:
      info.Class = 1;
      info.Action = 4;
      info.Locus = 1;
      break;
    case dos_error::kDiskFull:
      info.Class = 1;
      info.Action = 4;
      info.Locus = 2;
      break;
    case dos_error::kWriteProtected:
      info.Class = 11;
      info.Action = 7;
      info.Locus = 2;
      break;
    default:
      info.Class = 13;
      info.Action = 4;
      info.Locus = 1;
      break;
  }
  return info;
}

}  // namespace

DosFiles::DosFiles(std::string working_directory)
    : working_directory_(std::move(working_directory)) {}

DosFiles::~DosFiles() {
  for (const auto& [handle, fd] : handles_) ::close(fd);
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

std::uint16_t DosFiles::Fail(int posix_errno, const std::string& path) {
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
  extended_ = Describe(code);
  return code;
}

std::uint16_t DosFiles::Create(std::string_view name, std::uint16_t attributes,
                               std::uint16_t& handle) {
  const mode_t mode = (attributes & 1) ? 0444 : 0666;
  const std::string path = HostPath(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Fail(errno, path);
  handle = next_handle_++;
  handles_[handle] = fd;
  return 0;
}

std::uint16_t DosFiles::CreateUnique(std::string_view directory, std::uint16_t attributes,
                                     std::uint16_t& handle, std::string& full_name) {
  std::string dir(directory);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const std::string pattern = HostPath(dir + "KAMXXXXXX");
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return Fail(errno, pattern);
  if (attributes & 1) ::fchmod(fd, 0444);
  const std::string host(buffer.data());
  full_name = dir + host.substr(host.rfind('/') + 1);
  handle = next_handle_++;
  handles_[handle] = fd;
  return 0;
}

std::uint16_t DosFiles::Open(std::string_view name, DosAccess access, std::uint16_t& handle) {
  int flags = O_CLOEXEC;
  switch (access) {
    case DosAccess::Read: flags |= O_RDONLY; break;
    case DosAccess::Write: flags |= O_WRONLY; break;
    case DosAccess::ReadWrite: flags |= O_RDWR; break;
    default: extended_ = Describe(dos_error::kInvalidAccess); return dos_error::kInvalidAccess;
  }
  const std::string path = HostPath(name);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Fail(EACCES);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return Fail(errno, path);
  handle = next_handle_++;
  handles_[handle] = fd;
  return 0;
}

std::uint16_t DosFiles::Close(std::uint16_t handle) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(EBADF);
  const int fd = it->second;
  handles_.erase(it);
  // The data must really be stored: a close that loses it is a failure.
  if (::close(fd) != 0) return Fail(errno);
  return 0;
}

std::uint16_t DosFiles::Read(std::uint16_t handle, std::span<std::uint8_t> buffer,
                             std::uint16_t& count) {
  count = 0;
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(EBADF);
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(it->second, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  count = static_cast<std::uint16_t>(done);
  return 0;
}

std::uint16_t DosFiles::Write(std::uint16_t handle, std::span<const std::uint8_t> data,
                              std::uint16_t& count) {
  count = 0;
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(EBADF);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(it->second, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      count = static_cast<std::uint16_t>(done);
      return Fail(errno);
    }
    if (n == 0) {
      count = static_cast<std::uint16_t>(done);
      return Fail(ENOSPC);
    }
    done += static_cast<std::size_t>(n);
  }
  count = static_cast<std::uint16_t>(done);
  return 0;
}

std::uint16_t DosFiles::Seek(std::uint16_t handle, std::int32_t offset, DosSeek origin,
                             std::uint32_t& position) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return Fail(EBADF);
  const int whence = origin == DosSeek::FromStart     ? SEEK_SET
                     : origin == DosSeek::FromCurrent ? SEEK_CUR
                                                      : SEEK_END;
  const off_t result = ::lseek(it->second, offset, whence);
  if (result < 0) return Fail(errno);
  position = static_cast<std::uint32_t>(result);
  return 0;
}

std::uint16_t DosFiles::Delete(std::string_view name) {
  const std::string path = HostPath(name);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Fail(EACCES);
  if (::unlink(path.c_str()) != 0) return Fail(errno, path);
  return 0;
}

}  // namespace kamrel::platform
