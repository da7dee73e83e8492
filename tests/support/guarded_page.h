// A stand-in for the video page with wide guard bands on both sides, so
// that a store outside the page is seen even where the address sanitizer
// would find other memory of the program there.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/screen_info.h"

namespace kamrel::testing {

class GuardedPage {
 public:
  // Takes over `info`'s page (its content is copied) until destroyed.
  explicit GuardedPage(screen::ScreenInfo& info);
  ~GuardedPage();
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  // False once anything was stored outside the page.
  bool GuardsIntact() const;
  // The page's bytes as they are now.
  std::vector<std::uint8_t> Page() const;

 private:
  // More than the farthest cell any 8-bit column and row can address.
  static constexpr std::size_t kGuardBytes = 1 << 16;
  static constexpr std::uint8_t kGuardByte = 0xA5;

  screen::ScreenInfo& info_;
  std::uint8_t* real_page_;
  std::vector<std::uint8_t> buffer_;
  std::size_t page_bytes_;
};

}  // namespace kamrel::testing
