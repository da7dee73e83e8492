// The text a program left on its page, for a plain terminal once the page
// itself is gone: the rows from the first to the last that hold anything,
// without trailing blanks, as UTF-8 lines.
#pragma once

#include <string>

#include "platform/platform.h"

namespace kamrel::platform {

std::string PageText(const ScreenFrame& page);

}  // namespace kamrel::platform
