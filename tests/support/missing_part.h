// A test that needs a part of the install that is not there (tmux, Xvfb,
// the fonts, a driver of SDL): skipped in a run of what is there, failed
// where the run requires every part (KAMREL_EVERY_PART in the environment,
// which the test command's preset sets). Skips about the machine rather
// than the install (not root; a console display SDL may open) stay
// GTEST_SKIP.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace kamrel::testing {

inline bool EveryPartRequired() {
  const char* value = std::getenv("KAMREL_EVERY_PART");
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

}  // namespace kamrel::testing

// As GTEST_SKIP(), with a reason streamed after it:
//   if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
#define KAMREL_MISSING_PART()                                                                    \
  return GTEST_MESSAGE_(                                                                         \
      ::kamrel::testing::EveryPartRequired() ? "this run requires every part (tools/setup test)" \
                                             : "",                                               \
      ::kamrel::testing::EveryPartRequired() ? ::testing::TestPartResult::kFatalFailure          \
                                             : ::testing::TestPartResult::kSkip)
