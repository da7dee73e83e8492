#include <gtest/gtest.h>

#include "platform/headless_backend.h"
#include "platform/platform.h"

namespace kamrel::platform {
namespace {

TEST(HeadlessPlatform, KeyArrivesAtItsTime) {
  HeadlessBackend backend;
  Platform machine(backend, {});
  backend.Char(250, 'x');
  EXPECT_FALSE(machine.KeyWaiting());
  EXPECT_EQ(machine.ReadKey() & 0xFF, 'x');
  EXPECT_EQ(backend.NowMs(), 250);
}

}  // namespace
}  // namespace kamrel::platform
