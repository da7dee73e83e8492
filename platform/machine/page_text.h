// The page as plain text, for what the program leaves behind when it ends.
#pragma once

#include <string>

#include "platform/machine/platform.h"

namespace kamrel::platform {

// The rows from the first to the last that hold anything, in UTF-8,
// without trailing blanks, each ended by a line feed.
std::string PageText(const ScreenFrame& page);

// Every row above the cursor's, empty ones too, as the same text: what
// console output that ends in a line feed wrote from the top.
std::string PageTextAboveCursor(const ScreenFrame& page);

}  // namespace kamrel::platform
