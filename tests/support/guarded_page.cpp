#include "tests/support/guarded_page.h"

#include <algorithm>
#include <cstring>

namespace kamrel::testing {

GuardedPage::GuardedPage(screen::ScreenInfo& info)
    : info_(info),
      real_page_(info.VideoPtr),
      page_bytes_(std::size_t{info.ScreenCols} * info.ScreenRows * 2) {
  buffer_.assign(kGuardBytes + page_bytes_ + kGuardBytes, kGuardByte);
  std::copy_n(real_page_, page_bytes_, buffer_.begin() + kGuardBytes);
  info_.VideoPtr = buffer_.data() + kGuardBytes;
}

GuardedPage::~GuardedPage() { info_.VideoPtr = real_page_; }

bool GuardedPage::GuardsIntact() const {
  // One block compare per band: a fuzz target runs this for every input.
  static const std::vector<std::uint8_t> untouched(kGuardBytes, kGuardByte);
  return std::memcmp(buffer_.data(), untouched.data(), kGuardBytes) == 0 &&
         std::memcmp(buffer_.data() + kGuardBytes + page_bytes_, untouched.data(), kGuardBytes) ==
             0;
}

std::vector<std::uint8_t> GuardedPage::Page() const {
  return {buffer_.begin() + kGuardBytes, buffer_.begin() + kGuardBytes + page_bytes_};
}

}  // namespace kamrel::testing
