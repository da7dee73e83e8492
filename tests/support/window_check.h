// The agreement a test can demand of the window stack after any operation:
// a window in memory has a mask byte of 1 exactly where a window above it
// (not swapped out) covers the cell, and what a lower window shows is what
// its image holds; the ring is linked both ways.
#pragma once

#include "tests/support/test_machine.h"

#include <cstdint>
#include <string>

#include "platform/machine/platform.h"
#include "windows/window_stack.h"

namespace kamrel::testing {

// Empty when all agrees, else the first thing that does not.
std::string CheckWindowStack(const platform::Platform& machine,
                             const windows::WindowStack& windows);

// The window with `handle`, which the test expects to be open.
windows::WindowRec& WindowOf(windows::WindowStack& windows, std::int16_t handle);

// A base window whose every row shows something else, so that a cell given
// back wrongly shows up.
void ShowPatternedBase(TestMachine& m);

}  // namespace kamrel::testing
