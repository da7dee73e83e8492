// The page as a test looks at it: text rows in UTF-8 with the screen's
// glyphs and, where colours matter, a layer of attributes; and golden files
// to compare with (KAMREL_UPDATE_GOLDEN=1 rewrites them).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/platform.h"

namespace kamrel::testing {

// One row (1-based) of the page as UTF-8, trailing blanks kept.
std::string ScreenRow(const platform::Platform& machine, int row);
// `count` cells of a row from a column (both 1-based), as UTF-8.
std::string ScreenSpan(const platform::Platform& machine, int col, int row, int count);
// The page as rows of text, trailing blanks removed.
std::string ScreenText(const platform::Platform& machine);
// The attributes, one letter per cell, and a legend of what each letter is.
std::string ScreenAttributes(const platform::Platform& machine);
// Text, and the attribute layer when asked.
std::string ScreenDump(const platform::Platform& machine, bool with_attributes);
// The attribute of a cell (1-based column and row).
std::uint8_t AttributeAt(const platform::Platform& machine, int col, int row);
std::uint8_t CharAt(const platform::Platform& machine, int col, int row);

// The page as raw bytes, to compare whole screens.
std::vector<std::uint8_t> PageBytes(const platform::Platform& machine);

// Compares `actual` with tests/golden/<name>.txt.
void ExpectGolden(std::string_view name, const std::string& actual);

}  // namespace kamrel::testing
