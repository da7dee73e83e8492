#include "tests/support/screen_dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "base/cp437.h"

namespace kamrel::testing {

namespace {

const std::uint8_t* CellOf(const platform::Platform& machine, int col, int row) {
  return machine.VideoMemory() + ((row - 1) * machine.ScreenCols() + (col - 1)) * 2;
}

std::string TrimRight(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

std::uint8_t CharAt(const platform::Platform& machine, int col, int row) {
  return CellOf(machine, col, row)[0];
}

std::uint8_t AttributeAt(const platform::Platform& machine, int col, int row) {
  return CellOf(machine, col, row)[1];
}

std::string ScreenRow(const platform::Platform& machine, int row) {
  std::string line;
  for (int col = 1; col <= machine.ScreenCols(); ++col) {
    AppendUtf8(line, kCp437ToUnicode[CharAt(machine, col, row)]);
  }
  return line;
}

std::string ScreenSpan(const platform::Platform& machine, int col, int row, int count) {
  std::string text;
  for (int c = col; c < col + count; ++c)
    AppendUtf8(text, kCp437ToUnicode[CharAt(machine, c, row)]);
  return text;
}

std::string ScreenText(const platform::Platform& machine) {
  std::string text;
  for (int row = 1; row <= machine.ScreenRows(); ++row)
    text += TrimRight(ScreenRow(machine, row)) + "\n";
  return text;
}

std::string ScreenAttributes(const platform::Platform& machine) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::map<std::uint8_t, char> letter_of;
  std::string legend;
  std::string layer;
  for (int row = 1; row <= machine.ScreenRows(); ++row) {
    for (int col = 1; col <= machine.ScreenCols(); ++col) {
      const std::uint8_t attr = AttributeAt(machine, col, row);
      auto [it, added] = letter_of.try_emplace(attr, kLetters[letter_of.size() % kLetters.size()]);
      if (added) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%c=%02X ", it->second, attr);
        legend += hex;
      }
      layer += it->second;
    }
    layer += '\n';
  }
  return layer + TrimRight(legend) + "\n";
}

std::string ScreenDump(const platform::Platform& machine, bool with_attributes) {
  std::string dump = ScreenText(machine);
  if (with_attributes) dump += "--- attributes ---\n" + ScreenAttributes(machine);
  return dump;
}

std::vector<std::uint8_t> PageBytes(const platform::Platform& machine) {
  return {machine.VideoMemory(), machine.VideoMemory() + machine.VideoBytes()};
}

void ExpectGolden(std::string_view name, const std::string& actual) {
  const std::string path = std::string(KAMREL_GOLDEN_DIR) + "/" + std::string(name) + ".txt";
  const char* update = std::getenv("KAMREL_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no golden file " << path << " (KAMREL_UPDATE_GOLDEN=1 writes it)";
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(expected.str(), actual) << "screen differs from " << path;
}

}  // namespace kamrel::testing
