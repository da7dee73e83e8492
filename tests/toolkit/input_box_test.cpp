/*
 * Tests the input box in two parts: the pure layout calculation against a table, and the whole box
 * on a simulated machine. InputBox returns only when the box closes, so a test schedules its keys,
 * and a snapshot if it needs one, before the call. The fixture's at_ms_ is the clock of that
 * schedule and moves on with every key. Results are checked through the returned text, the
 * leftover keys and dumps of the screen.
 */
#include "toolkit/input_box.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cp437.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::toolkit {
namespace {

using namespace kamrel::literals;

constexpr std::uint8_t kScanLeft = keys::scan::kLeft;
constexpr std::uint8_t kScanRight = keys::scan::kRight;

// ---- Layout ----

struct LayoutCase {
  const char* Name;
  std::uint8_t MaxLen;
  std::uint8_t Width;
  std::size_t Prompt;
  std::size_t Suffix;
  bool Titled;
  InputBoxLayout Expected;  // Width, prompt, suffix, total, field row, window width, height
};

// On 80 columns 78 cells are left inside the borders. A box that fits gets 4 cells of margin: 3 +
// 25 = 28 makes a window of 32. One that does not gives up field width first, down to 5, then
// suffix, then prompt: 20 + 50 + 30 becomes 5 + 50 + 23. A title adds a row.
const LayoutCase kLayoutCases[] = {
    {"LevelPrompt", 1, 3, 25, 0, true, {3, 25, 0, 28, 2, 32, 3}},
    {"WidthZeroIsMaxLen", 10, 0, 10, 5, false, {10, 10, 5, 25, 1, 29, 2}},
    {"FieldShrinksOnlyToRoomLeft", 60, 60, 30, 0, false, {48, 30, 0, 78, 1, 78, 2}},
    {"SuffixCutFirst", 20, 20, 50, 30, false, {5, 50, 23, 78, 1, 78, 2}},
    {"ThenPrompt", 20, 20, 76, 10, false, {5, 73, 0, 78, 1, 78, 2}},
    {"NarrowFieldKeepsItsWidth", 3, 3, 76, 10, false, {3, 75, 0, 78, 1, 78, 2}},
};

// Found by GoogleTest through the type's namespace; failures then show the case's name, not its
// bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.Name; }

class InputBoxLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(InputBoxLayoutTest, FitsTheScreen) {
  const LayoutCase& c = GetParam();
  const InputBoxLayout got = LayOutInputBox(80, c.MaxLen, c.Width, c.Prompt, c.Suffix, c.Titled);
  const InputBoxLayout& want = c.Expected;
  EXPECT_EQ(got.Width, want.Width);
  EXPECT_EQ(got.PromptLength, want.PromptLength);
  EXPECT_EQ(got.SuffixLength, want.SuffixLength);
  EXPECT_EQ(got.Total, want.Total);
  EXPECT_EQ(got.FieldRow, want.FieldRow);
  EXPECT_EQ(got.WindowWidth, want.WindowWidth);
  EXPECT_EQ(got.WindowHeight, want.WindowHeight);
}

// The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Table, InputBoxLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- The box on the screen ----

class InputBoxTest : public ::testing::Test {
 protected:
  InputBoxTest() {
    toolkit_.windows.InitWindows();
    // Something on the screen under the box, so that a dump can tell whether closing it restores
    // the background.
    toolkit_.markup.WriteMarkup(1, 1, "+gh Das Spielfeld");
  }

  // The game's level prompt with the level `text` as the default.
  bool AskLevel(String255& text) {
    // 25 characters once "9" and "]: " are appended, as in the LevelPrompt case; in code page 437
    // the "ä" is a single byte.
    String255 prompt("Ihre Spielstärke [0.."_cp);
    prompt.Append("9").Append("]: ");
    return toolkit_.input.InputBox(text, 1, 3, CharRange('0', '9'), false, prompt, {},
                                   "Spielstärke"_cp);
  }

  void Keys(std::string_view text) { at_ms_ = machine_.backend.Type(at_ms_ + 10, text); }
  void Extended(std::uint8_t scan) { machine_.backend.Extended(at_ms_ += 10, scan); }

  // One row (1-based) of a dump.
  static std::string Line(const std::string& dump, int row) {
    std::size_t start = 0;
    // Skips row - 1 line ends, so the dump must have at least `row` lines.
    for (int r = 1; r < row; ++r) start = dump.find('\n', start) + 1;
    return dump.substr(start, dump.find('\n', start) - start);
  }

  // The screen as it is while the box waits for the next key.
  void SnapBeforeNextKey() {
    // Call it before scheduling that key: keys come 10 ms after at_ms_, so 5 ms falls between.
    // From 0 the snapshot is at 5, the key at 10.
    machine_.backend.At(at_ms_ + 5,
                        [this](platform::Platform& p) { snap_ = testing::ScreenDump(p, true); });
  }

  testing::TestMachine machine_;
  // Bound to machine_, which therefore has to be declared first.
  ToolkitModule& toolkit_ = machine_.Toolkit();
  std::int64_t at_ms_ = 0;
  std::string snap_;
};

TEST_F(InputBoxTest, LevelPromptLooksRight) {
  SnapBeforeNextKey();
  Keys("\x1B");
  String255 level("0");
  AskLevel(level);
  testing::ExpectGolden("input_box_level_prompt", snap_);
}

TEST_F(InputBoxTest, TypedDigitReplacesDefaultAndEnterTakesIt) {
  const std::string before = testing::ScreenDump(machine_.machine, true);
  Keys("7\r");
  String255 level("3");
  EXPECT_TRUE(AskLevel(level));
  EXPECT_EQ(level, "7");
  // The closed box must leave the screen as it was, colours included.
  EXPECT_EQ(testing::ScreenDump(machine_.machine, true), before);
  // Enter has been consumed too and cannot reach whatever reads keys next.
  EXPECT_TRUE(toolkit_.keyboard.KeyQueueEmpty());
}

TEST_F(InputBoxTest, EscKeepsResultEvenAfterTyping) {
  Keys("7\x1B");
  String255 level("3");
  EXPECT_FALSE(AskLevel(level));
  EXPECT_EQ(level, "3");
}

TEST_F(InputBoxTest, LeftAndRightAtTheEdgesKeepTheBoxOpen) {
  // With a field of one character both directions soon meet an edge; the 8 typed afterwards shows
  // that the box still takes input.
  Extended(kScanLeft);
  Extended(kScanRight);
  Extended(kScanRight);
  Keys("8\r");
  String255 level("3");
  EXPECT_TRUE(AskLevel(level));
  EXPECT_EQ(level, "8");
}

TEST_F(InputBoxTest, DisallowedKeysAreNotTaken) {
  // The x lies outside the range '0' to '9' and must neither close the box nor fill the field.
  Keys("x5\r");
  String255 level("3");
  EXPECT_TRUE(AskLevel(level));
  EXPECT_EQ(level, "5");
}

TEST_F(InputBoxTest, AutoExitClosesWithFullField) {
  Keys("42");
  String255 text("");
  // Width 0 means as wide as the maximum length, here 1. The empty character set lets digits
  // through, and no Enter is sent: the 4 alone closes the box.
  EXPECT_TRUE(toolkit_.input.InputBox(text, 1, 0, {}, true, "Zahl: ", {}, {}));
  EXPECT_EQ(text, "4");
  // The key after the one that filled the field is still there.
  std::uint8_t key = 0;
  toolkit_.keyboard.WaitKey(key);
  EXPECT_EQ(key, '2');
}

TEST_F(InputBoxTest, UntitledBoxHasFieldOnItsFirstRow) {
  SnapBeforeNextKey();
  Keys("\r");
  String255 text("ab");
  toolkit_.input.InputBox(text, 8, 8, {}, false, "Name: ", " (Ende)", {});
  // 6 + 8 + 7 = 21 cells centred in a window 25 wide and 2 high: rows 12 and 13.
  EXPECT_EQ(Line(snap_, 11), "                          ╔═════════════════════════╗");
  // "ab" is padded to the field's 8 cells, then the suffix brings its own leading space.
  EXPECT_EQ(Line(snap_, 12), "                          ║  Name: ab       (Ende)  ║");
  EXPECT_EQ(Line(snap_, 13), "                          ║                         ║");
}

TEST_F(InputBoxTest, TextsTooLongForTheScreenAreCutFromTheEnd) {
  SnapBeforeNextKey();
  Keys("\r");
  const std::string prompt(70, 'p');
  // The lone small "s" in front shows which end was cut: it must survive.
  const std::string suffix = "s" + std::string(20, 'S');
  String255 text;
  toolkit_.input.InputBox(text, 5, 5, {}, false, prompt, suffix, {});
  // 78 cells: the whole prompt, the field of 5 and the first 3 of the suffix.
  EXPECT_NE(snap_.find(prompt + "     sSS║"), std::string::npos) << snap_;
}

}  // namespace
}  // namespace kamrel::toolkit
