// KAMSCORE.DAT and KAMSCORE.TXT in the browser's storage (localStorage,
// which writes at once, so a save while the page closes completes), one
// item a file, its bytes as the characters 0 to 255 (an item with any
// other character is there but unreadable, and never replaced). The lock of a save is
// a Web Lock, so two tabs of the page merge their tables as two terminals
// in one directory do; a hang-up cannot wait for it and saves without.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/machine/file_mirror.h"

namespace kamrel::platform {

class WebStorage final : public FileMirror {
 public:
  // `hanging_up`: the page is going, nothing may be waited for.
  explicit WebStorage(const bool& hanging_up) : hanging_up_(hanging_up) {}

  bool Mirrors(std::string_view name) const override;
  std::uint16_t Store(std::string_view name, std::span<const std::uint8_t> bytes) override;
  bool TryAcquire(std::vector<File>& files) override;
  void Release() override;

  // The mirrored files as they are stored now.
  std::vector<File> Stored() const;

 private:
  const bool& hanging_up_;
  bool locked_ = false;
};

}  // namespace kamrel::platform
