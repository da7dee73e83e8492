#include "tests/support/guarded_page.h"

#include <algorithm>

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
  const auto intact = [](auto first, auto last) {
    return std::all_of(first, last, [](std::uint8_t b) { return b == kGuardByte; });
  };
  return intact(buffer_.begin(), buffer_.begin() + kGuardBytes) &&
         intact(buffer_.end() - kGuardBytes, buffer_.end());
}

std::vector<std::uint8_t> GuardedPage::Page() const {
  return {buffer_.begin() + kGuardBytes, buffer_.begin() + kGuardBytes + page_bytes_};
}

}  // namespace kamrel::testing
