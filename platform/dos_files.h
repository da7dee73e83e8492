// File services by handle, as the operating system gave them: every call
// answers 0 for success or a DOS error code, and the last failure can be
// asked for its extended error information. POSIX underneath; names are
// POSIX paths taken as they are (case and separators untouched), relative
// names resolved against the platform's working directory.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace kamrel::platform {

enum class DosAccess : std::uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class DosSeek : std::uint8_t { FromStart = 0, FromCurrent = 1, FromEnd = 2 };

// DOS error codes used by this layer.
namespace dos_error {
inline constexpr std::uint16_t kFileNotFound = 2;
inline constexpr std::uint16_t kPathNotFound = 3;
inline constexpr std::uint16_t kTooManyOpenFiles = 4;
inline constexpr std::uint16_t kAccessDenied = 5;
inline constexpr std::uint16_t kInvalidHandle = 6;
inline constexpr std::uint16_t kInsufficientMemory = 8;
inline constexpr std::uint16_t kInvalidAccess = 12;
inline constexpr std::uint16_t kWriteProtected = 19;
inline constexpr std::uint16_t kSeekError = 25;
inline constexpr std::uint16_t kWriteFault = 29;
inline constexpr std::uint16_t kReadFault = 30;
inline constexpr std::uint16_t kGeneralFailure = 31;
inline constexpr std::uint16_t kSharingViolation = 32;
inline constexpr std::uint16_t kDiskFull = 39;
inline constexpr std::uint16_t kFileExists = 80;
}  // namespace dos_error

struct ExtendedErrorInfo {
  std::uint16_t Code = 0;
  std::uint8_t Class = 0;
  std::uint8_t Action = 0;
  std::uint8_t Locus = 0;
};

class DosFiles {
 public:
  explicit DosFiles(std::string working_directory);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Creates (or empties) a file; the read-only bit of `attributes` makes it read-only.
  std::uint16_t Create(std::string_view name, std::uint16_t attributes, std::uint16_t& handle);
  // Creates a new file under a unique name in `directory` ("" = working
  // directory); `full_name` receives the name as the caller can open it.
  std::uint16_t CreateUnique(std::string_view directory, std::uint16_t attributes,
                             std::uint16_t& handle, std::string& full_name);
  std::uint16_t Open(std::string_view name, DosAccess access, std::uint16_t& handle);
  std::uint16_t Close(std::uint16_t handle);
  // A short count is not an error, as on DOS, except that a write that
  // cannot store everything reports the disk as full.
  std::uint16_t Read(std::uint16_t handle, std::span<std::uint8_t> buffer, std::uint16_t& count);
  std::uint16_t Write(std::uint16_t handle, std::span<const std::uint8_t> data,
                      std::uint16_t& count);
  std::uint16_t Seek(std::uint16_t handle, std::int32_t offset, DosSeek origin,
                     std::uint32_t& position);
  std::uint16_t Delete(std::string_view name);

  ExtendedErrorInfo ExtendedError() const { return extended_; }

  // The path the operating system sees for a name.
  std::string HostPath(std::string_view name) const;

 private:
  // Records and returns the DOS code of a failure; `path` tells a missing
  // directory from a missing file.
  std::uint16_t Fail(int posix_errno, const std::string& path = {});

  std::string working_directory_;
  std::map<std::uint16_t, int> handles_;  // DOS handle -> POSIX descriptor
  std::uint16_t next_handle_ = 5;         // 0..4 are the standard devices on DOS
  ExtendedErrorInfo extended_;
};

// The DOS error code for a POSIX errno value.
std::uint16_t DosErrorFromErrno(int posix_errno);

}  // namespace kamrel::platform
