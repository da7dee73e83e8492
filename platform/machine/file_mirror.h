// Files that live somewhere besides the machine's own file system (the
// browser's storage): a file of the working directory put in place under a
// mirrored name is stored there too, before it replaces the old one, and a
// lock on a file of the working directory also shuts out other runs that
// store there, and brings the mirrored files up to date first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kamrel::platform {

class FileMirror {
 public:
  struct File {
    std::string Name;
    bool Present = false;
    // Present, but what is stored is no file's bytes: the program cannot
    // read it, and nothing takes its place.
    bool Unreadable = false;
    std::vector<std::uint8_t> Bytes;
  };

  // Whether the file of this name (without a directory, as the program
  // spells it) is mirrored.
  virtual bool Mirrors(std::string_view name) const = 0;
  // Stores a file's whole content: 0, or the DOS error code of the failure.
  virtual std::uint16_t Store(std::string_view name, std::span<const std::uint8_t> bytes) = 0;
  // Takes the lock unless another run holds it (false), and gives the
  // mirrored files as they are stored now.
  virtual bool TryAcquire(std::vector<File>& files) = 0;
  virtual void Release() = 0;

 protected:
  ~FileMirror() = default;
};

}  // namespace kamrel::platform
