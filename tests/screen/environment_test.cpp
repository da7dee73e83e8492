#include "screen/environment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backends/headless/headless_backend.h"
#include "platform/machine/platform.h"

namespace kamrel::screen {
namespace {

// NAME=value entries, each ended by a zero byte, the block by one more.
std::vector<std::uint8_t> Block(std::initializer_list<std::string_view> entries) {
  std::vector<std::uint8_t> block;
  for (const std::string_view entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(0);
  }
  block.push_back(0);
  return block;
}

TEST(Environment, SizeIsTheOffsetOfTheDoubleZero) {
  EXPECT_EQ(Environment(Block({"A=1", "BB=22"})).EnvSize(), 9);
  EXPECT_EQ(Environment(Block({})).EnvSize(), 0);
  const std::vector<std::uint8_t> unterminated = {'A', '=', '1', 0};
  EXPECT_EQ(Environment(unterminated).EnvSize(), 0);
  EXPECT_TRUE(Environment(unterminated).GetEnv("A").Empty());
}

TEST(Environment, MatchesWholeNamesOnly) {
  // The look-alikes come first: a search anywhere in the block meets them before the real entry.
  const std::vector<std::uint8_t> block = Block({
      "MYMSGPATH=/wrong",
      "PATHS=x MSGPATH=/inside/a/value",
      "MSGPATH=/opt/Kamrel/Data",
      "BLINKSWITCH=  hard",
      "EMPTY=",
      "Lower=case",
      "CHECKSNOW=TRUE",
  });
  const Environment environment(block);
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"MSGPATH", "/opt/Kamrel/Data"},  // the value keeps its case
      {"msgpath", "/opt/Kamrel/Data"},
      {"BLINKSWITCH", "hard"},
      {"CHECKSNOW", "TRUE"},
      {"PATHS", "x MSGPATH=/inside/a/value"},
      {"EMPTY", ""},
      {"MSG", ""},
      {"PATH", ""},
      {"Lower", ""},  // names are stored and compared upper case
      {"NOSUCH", ""},
      {"", ""},
      {"PATHS=x MSGPATH", ""},
      {std::string_view("MSGPATH\0", 8), ""},
  };
  for (const auto& [name, value] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(environment.GetEnv(name).View(), value);
  }
}

TEST(Environment, LongValueIsCutAt255) {
  const std::string value = "/" + std::string(299, 'p');
  const std::vector<std::uint8_t> block = Block({"MSGPATH=" + value, "NEXT=1"});
  EXPECT_EQ(Environment(block).GetEnv("MSGPATH").View(), std::string_view(value).substr(0, 255));
}

TEST(Environment, ReadsThePlatformsBlock) {
  platform::HeadlessBackend backend;
  platform::ProcessContext context;
  context.Environment = {"HOME=/home/spieler", "MSGPATH=/srv/kamrel"};
  const platform::Platform machine(backend, std::move(context));
  const Environment environment(machine.EnvironmentBlock());
  EXPECT_EQ(environment.GetEnv("MSGPATH").View(), "/srv/kamrel");
  EXPECT_EQ(environment.GetEnv("HOME").View(), "/home/spieler");
}

}  // namespace
}  // namespace kamrel::screen
