/*
 * Drives the line editor on a headless machine with keys and clicks scheduled in advance, then
 * checks the text, the resume position, the ending key and the screen. Script and Click fill one
 * shared timeline, and EditLine works through it until something ends the edit. The ending key is
 * left for the caller, so Edit fetches it from the keyboard afterwards. Snapshots run on the same
 * timeline and see the field while the editor is still active. Editing commands are rows of one
 * table; endings, display and mouse have tests of their own.
 */
#include "toolkit/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp437.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::toolkit {
namespace {

using namespace kamrel::literals;

using keys::kEnter;
using keys::kEsc;
constexpr std::uint8_t kScanLeft = keys::scan::kLeft;
constexpr std::uint8_t kScanRight = keys::scan::kRight;
constexpr std::uint8_t kScanF7 = keys::scan::kF7;

// Keys of a script: plain characters stand for themselves, {Name} for the rest.
struct NamedKey {
  std::string_view Name;
  bool Extended;
  std::uint8_t Code;
};

// Code is a scan code where Extended is true and a character otherwise: 0x14 for CtrlT is a
// control character, 0x4B for Left is not the letter K.
constexpr NamedKey kNamedKeys[] = {
    {"Left", true, 0x4B},      {"Right", true, 0x4D},  {"CtrlLeft", true, 0x73},
    {"CtrlRight", true, 0x74}, {"AltK", true, 0x25},   {"Tab", false, 0x09},
    {"ShiftTab", true, 0x0F},  {"Home", true, 0x47},   {"End", true, 0x4F},
    {"Ins", true, 0x52},       {"Bksp", false, 0x08},  {"Del", true, 0x53},
    {"CtrlT", false, 0x14},    {"CtrlE", false, 0x05}, {"CtrlY", false, 0x19},
    {"CtrlU", false, 0x15},    {"CtrlS", false, 0x13}, {"CtrlB", false, 0x02},
    {"CtrlP", false, 0x10},    {"CtrlL", false, 0x0C}, {"AltF", true, 0x21},
    {"AltU", true, 0x16},      {"AltL", true, 0x26},   {"F1", true, 0x3B},
    {"F7", true, 0x41},        {"Enter", false, 13},   {"Esc", false, 27},
};

// A ten-character field that only Esc ends.
LineEditor::Options EscEnds() {
  // For tests that call EditLine themselves and so pass their own options instead of an EditCall.
  LineEditor::Options options;
  options.MaxLen = 10;
  options.ExitAscii = CharsOf("\x1B");
  return options;
}

// The field of every test: window-relative column 5, row 3 of the full screen.
constexpr std::uint8_t kFieldCol = 5;
constexpr std::uint8_t kFieldRow = 3;

struct EditResult {
  std::string Text;
  bool Edited;
  // Counts from 1, and may be one more than the text's length: 4 for "abc" means the cursor stood
  // behind the c.
  std::uint8_t ResumePos;
  // This key and its flag are the pair still to be read once EditLine has returned.
  std::uint8_t EndKey;
  std::uint8_t EndExtended;
};

struct EditCall {
  std::string_view Text;
  std::uint8_t Start = 1;
  std::uint8_t MaxLen = 20;
  std::uint8_t Width = 0;
  CharSet Allowed{};
  bool UpperOnly = false;
  bool AutoExit = false;

  // Enter and Esc end every edit, and F7 among the extended keys.
  LineEditor::Options Options() const {
    LineEditor::Options options;
    options.StartPos = Start;
    options.MaxLen = MaxLen;
    options.Width = Width;
    options.Allowed = Allowed;
    options.ExitAscii = CharsOf("\r\x1B");
    // Here 0x41 is the scan code of F7; the letter A has the same value but would be looked up in
    // ExitAscii, so it can still be typed.
    options.ExitExtended = CharsOf("\x41");
    options.UpperOnly = UpperOnly;
    options.AutoExit = AutoExit;
    return options;
  }
};

class LineEditorTest : public ::testing::Test {
 protected:
  explicit LineEditorTest(platform::HeadlessBackend::Options options = {}) : machine_(options) {}

  // Schedules the keys 10 ms apart; {Snap} takes the field's cells and the
  // cursor's screen column as they are at that moment.
  void Script(std::string_view keys) {
    while (!keys.empty()) {
      if (keys.front() != '{') {
        // The clock is stepped before it is used, so the first key falls at 10 ms and times keep
        // rising over several calls. A '{' cannot be typed this way, since it opens a name.
        machine_.backend.Char(at_ms_ += 10, static_cast<std::uint8_t>(keys.front()));
        keys.remove_prefix(1);
        continue;
      }
      const std::size_t close = keys.find('}');
      // For "{Esc}" the brace closes at index 4, so the name is the 3 characters from index 1, and
      // 5 characters are then removed.
      const std::string_view name = keys.substr(1, close - 1);
      keys.remove_prefix(close + 1);
      if (name == "Snap") {
        // Halfway between two keys: the snapshot shows the effect of the key before it and nothing
        // of the one after. It does not advance the clock, so it leaves the timing of the keys
        // alone.
        machine_.backend.At(at_ms_ + 5, [this](platform::Platform& p) {
          snaps_.push_back(Field());
          std::uint8_t col = 0;
          std::uint8_t row = 0;
          p.GetCursorPos(col, row);
          // The platform counts columns from 0, the tests compare with kFieldCol, which counts
          // from 1.
          cursor_cols_.push_back(col + 1);
        });
        continue;
      }
      const NamedKey* key = nullptr;
      for (const NamedKey& k : kNamedKeys) {
        if (k.Name == name) key = &k;
      }
      // A failing ASSERT returns from the function it stands in, which must therefore return void;
      // this is one reason Script has no result.
      ASSERT_NE(key, nullptr) << "no key named " << name;
      if (key->Extended) {
        machine_.backend.Extended(at_ms_ += 10, key->Code);
      } else {
        machine_.backend.Char(at_ms_ += 10, key->Code);
      }
    }
  }

  EditResult Edit(const EditCall& call, std::string_view keys) {
    // The whole script has to be scheduled first, because EditLine keeps control until the edit
    // ends. An empty script will do if a click scheduled earlier ends it.
    Script(keys);
    String255 s(call.Text);
    // The field begins where the cursor stands when EditLine is called.
    screen_.text.SetCursorPos(kFieldCol, kFieldRow);
    const bool edited = editor_.EditLine(s, call.Options());
    std::uint8_t key = 0;
    // Takes the ending key out of the keyboard; ExtendedKey below is valid only after this read.
    toolkit_.keyboard.WaitKey(key);
    return {std::string(s.View()), edited, editor_.ResumePos, key, toolkit_.keyboard.ExtendedKey()};
  }

  // The field's first cells in UTF-8.
  std::string Field(int width = 10) const {
    // With the default of ten cells a narrower field also shows what lies to its right: four cells
    // of text give "abcd" and six blanks.
    std::string cells;
    for (int col = kFieldCol; col < kFieldCol + width; ++col) {
      // One cell can become several bytes of UTF-8, so width counts cells and not the length of
      // the result. This lets the tests write the arrow marks as plain literals.
      AppendUtf8(cells, kCp437ToUnicode[testing::CharAt(machine_.machine, col, kFieldRow)]);
    }
    return cells;
  }

  testing::TestMachine machine_;
  // The references below point into machine_, which must stay declared before them.
  ToolkitModule& toolkit_ = machine_.Toolkit();
  screen::ScreenModule& screen_ = machine_.Screen();
  LineEditor& editor_ = toolkit_.editor;
  // The time of the last scheduled event, shared by keys and clicks: a click made before Edit
  // comes ahead of all keys of its script.
  std::int64_t at_ms_ = 0;
  std::vector<std::string> snaps_;
  std::vector<int> cursor_cols_;
};

// ---- Commands: text and cursor after a script that ends with Esc ----

struct CommandCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* Name;
  std::string_view Text;
  std::uint8_t Start;
  // Tab stops lie at 1, 5, 9 and so on. Tab from 2 goes to 5, and ShiftTab goes from 6 to 5 but
  // from 5 to 1. With a limit of 6, Tab from 6 stops at 7, one behind the last possible character,
  // instead of at 9.
  std::string_view Keys;
  std::string_view Expected;
  std::uint8_t Pos;  // the cursor at Esc, which ResumePos reports
  // When the text already has this length, inserting pushes characters out: x before "abcde" with
  // a limit of 5 gives "xabcd". CtrlT in such a full text blanks the word instead of closing the
  // gap, so "ab cd" becomes three blanks and "cd".
  std::uint8_t MaxLen = 20;
  // Decides between overwriting and inserting, for Tab as well: from 2 to the stop at 5 it inserts
  // three blanks, so "abcdef" with a limit of 8 keeps b to e and loses the f.
  bool Insert = false;
  // The set also holds for a key typed literally after CtrlL: CtrlT is stored as 0x14 if the set
  // contains it, and refused under the default set.
  std::string_view Allowed = {};  // empty: every character the editor allows by default
  // Inserting pastes at the cursor and cuts at the limit: "XYZW" at 2 in "ab" with a limit of 4
  // gives "aXYZ". Overwriting replaces the whole text and pulls the cursor back to its end, from 6
  // to 3 for "XY".
  std::string_view Clipboard = {};
};

// Fields are positional, so a row that needs a late one repeats the defaults 20 and false before
// it. Positions count from 1: in "ab cd  ef" the words start at 1, 4 and 8, and 10 is behind the
// end. A run of typed characters is undone in one step unless CtrlB sets a save point inside it:
// x, CtrlB, y and CtrlU on "ab" at 2 leave "axb". A second CtrlU in a row changes nothing more.
const CommandCase kCommandCases[] = {
    // The first typed character replaces a text entered at its start or end.
    {"TypingAtStartReplaces", "abc", 1, "x{Esc}", "x", 2},
    {"TypingAtEndReplaces", "abc", 4, "x{Esc}", "x", 2},
    {"TypingInsideOverwrites", "abc", 2, "x{Esc}", "axc", 3},
    {"MovingFirstKeepsText", "abc", 1, "{Right}x{Esc}", "axc", 3},
    {"OverwriteAppendsAtEnd", "ab", 2, "xyz{Esc}", "axyz", 5},
    {"InsertIntoFullTextDropsLast", "abcde", 1, "{Home}x{Esc}", "xabcd", 2, 5, true},
    {"NothingTypedBeyondMaxLen", "ab", 2, "xyz{Esc}", "axy", 4, 3, true},
    {"DisallowedKeyIgnored", "12", 2, "a3{Esc}", "13", 3, 20, false, "0123456789"},
    {"ControlCharRefusedEvenLiteral", "ab", 2, "{CtrlL}{CtrlT}x{Esc}", "ax", 3},
    {"LiteralTypesCommandKey", "ab", 2, "{CtrlL}{CtrlT}{Esc}", "a\x14", 3, 20, false, "\x14"},
    {"LiteralTypesExitKey", "ab", 2, "{CtrlL}{Enter}{Esc}", "a\r", 3, 20, false, "\r"},
    // Moving.
    {"LeftAndRight", "abc", 2, "{Right}{Right}{Left}{Esc}", "abc", 3},
    {"End", "abc", 2, "{End}{Esc}", "abc", 4},
    {"Home", "abc", 3, "{Home}{Esc}", "abc", 1},
    {"TabToNextStop", "abcdefgh", 2, "{Tab}{Esc}", "abcdefgh", 5},
    {"TabStopsAtMaxLen", "abcdef", 6, "{Tab}{Esc}", "abcdef", 7, 6},
    {"ShiftTabFromStop", "abcdefgh", 5, "{ShiftTab}{Esc}", "abcdefgh", 1},
    {"ShiftTabToStop", "abcdefgh", 6, "{ShiftTab}{Esc}", "abcdefgh", 5},
    {"ShiftTabBeforeFirstStop", "abcdefgh", 3, "{ShiftTab}{Esc}", "abcdefgh", 1},
    {"TabInsertsBlanks", "abcdef", 2, "{Tab}{Esc}", "a   bcde", 5, 8, true},
    {"TypingAfterTabBehindEnd", "ab", 2, "{Tab}x{Esc}", "ab  x", 6},
    {"WordLeftToWordStart", "ab cd  ef", 9, "{CtrlLeft}{Esc}", "ab cd  ef", 8},
    {"WordLeftToPreviousWord", "ab cd  ef", 8, "{CtrlLeft}{Esc}", "ab cd  ef", 4},
    {"WordLeftToStart", "ab cd  ef", 4, "{CtrlLeft}{Esc}", "ab cd  ef", 1},
    {"WordRight", "ab cd  ef", 1, "{CtrlRight}{CtrlRight}{Esc}", "ab cd  ef", 8},
    {"WordRightToEnd", "ab cd  ef", 8, "{CtrlRight}{Esc}", "ab cd  ef", 10},
    {"BracketForward", "(a(b)c)", 1, "{AltK}{Esc}", "(a(b)c)", 7},
    {"BracketBackward", "(a(b)c)", 7, "{AltK}{Esc}", "(a(b)c)", 1},
    {"BracketInner", "(a(b)c)", 3, "{AltK}{Esc}", "(a(b)c)", 5},
    {"BracketCountsOnlyItsPair", "([)]", 1, "{AltK}{Esc}", "([)]", 3},
    {"BracketWithoutPartner", "(a(b", 1, "{AltK}{Esc}", "(a(b", 1},
    // Deleting.
    {"Del", "abc", 2, "{Del}{Esc}", "ac", 2},
    {"DelAtEndDoesNothing", "abc", 4, "{Del}{Esc}", "abc", 4},
    {"Backspace", "abc", 3, "{Bksp}{Esc}", "ac", 2},
    {"BackspaceAtStartDoesNothing", "abc", 1, "{Bksp}{Esc}", "abc", 1},
    {"DeleteLastCharacter", "a", 1, "{Del}{Esc}", "", 1},
    {"DeleteWordAndBlanks", "ab cd", 1, "{CtrlT}{Esc}", "cd", 1},
    {"DeleteWordInFullTextBlanksIt", "ab cd", 1, "{CtrlT}{Esc}", "   cd", 1, 5},
    {"DeleteBlanks", "ab   cd", 3, "{CtrlT}{Esc}", "abcd", 3},
    {"DeletePunctuation", "a,;b", 2, "{CtrlT}{Esc}", "ab", 2},
    {"DeleteToEnd", "abcdef", 3, "{CtrlE}{Esc}", "ab", 3},
    {"CutAndPasteBack", "hello", 3, "{CtrlY}{CtrlP}{Esc}", "hello", 1, 20, true},
    {"PasteInsertFitsMaxLen", "ab", 2, "{CtrlP}{Esc}", "aXYZ", 2, 4, true, {}, "XYZW"},
    {"PasteOverwriteReplaces", "ab", 3, "{CtrlP}{Esc}", "hello", 3, 5, false, {}, "hello world"},
    {"PasteOverwriteKeepsCursorInText", "abcdef", 6, "{CtrlP}{Esc}", "XY", 3, 20, false, {}, "XY"},
    // Undo.
    {"UndoBackspace", "abc", 2, "x{Bksp}{CtrlU}{Esc}", "axbc", 3, 20, true},
    {"UndoRunOfTyping", "ab", 2, "xyz{CtrlU}{Esc}", "ab", 2, 20, true},
    {"UndoTwiceSameState", "ab", 2, "xyz{CtrlU}{CtrlU}{Esc}", "ab", 2, 20, true},
    {"UndoToSavePoint", "ab", 2, "x{CtrlB}y{CtrlU}{Esc}", "axb", 3, 20, true},
    {"UndoDeleteAfterTyping", "abc", 2, "x{Del}{CtrlU}{Esc}", "axbc", 3, 20, true},
    {"RestoreEntryText", "abc", 2, "xy{Del}{CtrlS}{Esc}", "abc", 1, 20, true},
    // Case.
    {"UpperCaseText", "größe"_cp, 2, "{AltU}{Esc}", "GRÖßE"_cp, 2},
    {"LowerCaseText", "GRÖßE"_cp, 2, "{AltL}{Esc}", "größe"_cp, 2},
    {"FlipCase", "Größe Maß"_cp, 2, "{AltF}{Esc}", "gRÖßE mAß"_cp, 2},
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the case.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.Name; }

class EditorCommand : public LineEditorTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(EditorCommand, GivesTextAndCursor) {
  const CommandCase& c = GetParam();
  // Insert mode and clipboard belong to the editor and not to the options of one call, so they are
  // set on it before the edit.
  editor_.InsertMode = c.Insert ? 1 : 0;
  editor_.Clipboard = c.Clipboard;
  const EditResult r =
      Edit({.Text = c.Text, .Start = c.Start, .MaxLen = c.MaxLen, .Allowed = CharsOf(c.Allowed)},
           c.Keys);
  EXPECT_EQ(r.Text, c.Expected);
  EXPECT_EQ(r.ResumePos, c.Pos);
  // Catches a script that ended the edit too soon, for example by Left at position 1: another key
  // would then be waiting here.
  EXPECT_EQ(r.EndKey, kEsc);
}

// The generator appends the case's name, so a single row can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Table, EditorCommand, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LineEditorTest, UpperOnlyUpperCasesTypingAndRefusesCaseCommands) {
  // The x is stored as X over the B. Had AltL or AltF been obeyed, the result would hold lower
  // case letters.
  const EditResult r = Edit({.Text = "AB", .Start = 2, .UpperOnly = true}, "x{AltL}{AltF}{Esc}");
  EXPECT_EQ(r.Text, "AX");
}

// ---- The ending key and where the next call resumes ----

TEST_F(LineEditorTest, LeftAtFirstPositionEndsWithLeft) {
  // Left is not among the exit keys, but with the cursor already at 1 it cannot move and ends the
  // edit as itself.
  const EditResult r = Edit({.Text = "abc", .Start = 1}, "{Left}");
  EXPECT_EQ(r.EndKey, kScanLeft);
  EXPECT_EQ(r.EndExtended, 1);
  EXPECT_EQ(r.ResumePos, 1);
  EXPECT_EQ(r.Text, "abc");
}

TEST_F(LineEditorTest, RightBehindEndEndsWithRightAndResumesThere) {
  // The first Right moves from 3 to 4, behind the c; the second has nowhere to go and ends the
  // edit.
  const EditResult r = Edit({.Text = "abc", .Start = 3}, "{Right}{Right}");
  EXPECT_EQ(r.EndKey, kScanRight);
  EXPECT_EQ(r.EndExtended, 1);
  EXPECT_EQ(r.ResumePos, 4);
}

TEST_F(LineEditorTest, EnterAloneEditsNothingAndResumesAtStart) {
  const EditResult r = Edit({.Text = "abc", .Start = 3}, "{Enter}");
  EXPECT_FALSE(r.Edited);
  EXPECT_EQ(r.EndKey, kEnter);
  EXPECT_EQ(r.EndExtended, 0);
  // Enter resumes at 1 although the cursor stood at 3, while Esc and F7 report the cursor's own
  // position.
  EXPECT_EQ(r.ResumePos, 1);
}

TEST_F(LineEditorTest, ExtendedExitKeyEndsWithItself) {
  const EditResult r = Edit({.Text = "abc", .Start = 2}, "{Right}{F7}");
  // True although no character was typed, whereas Enter alone leaves it false.
  EXPECT_TRUE(r.Edited);
  EXPECT_EQ(r.EndKey, kScanF7);
  EXPECT_EQ(r.EndExtended, 1);
  EXPECT_EQ(r.ResumePos, 3);
}

TEST_F(LineEditorTest, ExtendedKeyWithoutCommandIsIgnored) {
  const EditResult r = Edit({.Text = "abc", .Start = 2}, "{F1}{Esc}");
  EXPECT_EQ(r.Text, "abc");
  EXPECT_EQ(r.ResumePos, 2);
}

TEST_F(LineEditorTest, AutoExitOnFullFieldEndsWithEnter) {
  // The 7 replaces the 3 and fills the single position, which ends the edit. The script holds no
  // Enter, so the one read back was supplied by the editor.
  const EditResult r =
      Edit({.Text = "3", .Start = 1, .MaxLen = 1, .Width = 3, .AutoExit = true}, "7");
  EXPECT_EQ(r.Text, "7");
  EXPECT_EQ(r.EndKey, kEnter);
  EXPECT_EQ(r.EndExtended, 0);
  EXPECT_EQ(r.ResumePos, 1);
}

TEST_F(LineEditorTest, EscOnFullAutoExitFieldStaysEsc) {
  // The field is full from the outset and the cursor stands behind it; that alone must not turn
  // Esc into Enter.
  const EditResult r =
      Edit({.Text = "3", .Start = 2, .MaxLen = 1, .Width = 3, .AutoExit = true}, "{Esc}");
  EXPECT_EQ(r.EndKey, kEsc);
}

TEST_F(LineEditorTest, LongTextIsCutToMaxLenAndStartClamped) {
  // The text becomes "abcd" and the start 5, one behind its end, so Left leads to 4.
  const EditResult r = Edit({.Text = "abcdef", .Start = 200, .MaxLen = 4}, "{Left}{Esc}");
  EXPECT_EQ(r.Text, "abcd");
  EXPECT_EQ(r.ResumePos, 4);
}

// ---- Display ----

TEST_F(LineEditorTest, LongTextScrollsBehindArrowMarks) {
  Edit({.Text = "abcdefghijklmnopqrst", .Start = 1, .Width = 10},
       "{Snap}{End}{Snap}{Left}{Left}{Left}{Snap}{Home}{Snap}{Esc}");
  ASSERT_EQ(snaps_.size(), 4u);
  EXPECT_EQ(snaps_[0], "abcdefghi→");
  // At position 21 the cursor needs a cell behind the t: the mark and seven letters take eight
  // cells, the cursor stands on the ninth.
  EXPECT_EQ(snaps_[1], "←nopqrst  ");
  // Three steps left reach 18, the r, which is still in view, so nothing scrolls.
  EXPECT_EQ(snaps_[2], "←nopqrst  ");
  EXPECT_EQ(snaps_[3], "abcdefghi→");
}

TEST_F(LineEditorTest, ArrowMarksAreLowAndTextReverse) {
  Edit({.Text = "abcdefghijklmnopqrst", .Start = 1, .Width = 10}, "{Esc}");
  // The expected attributes are taken from the text module after the edit, so the test does not
  // depend on particular colour values.
  screen_.text.AttrReverse();
  const std::uint8_t reverse = screen_.text.CurAttr();
  screen_.text.AttrLow();
  const std::uint8_t low = screen_.text.CurAttr();
  EXPECT_EQ(testing::AttributeAt(machine_.machine, kFieldCol, kFieldRow), reverse);
  EXPECT_EQ(testing::AttributeAt(machine_.machine, kFieldCol + 9, kFieldRow), low);
}

TEST_F(LineEditorTest, CursorResumedBehindFieldIsShownWithRightMark) {
  // The right mark takes the cell the cursor would stand on: the text scrolls on.
  Edit({.Text = "abcdefghijklmnopqrst", .Start = 10, .Width = 10}, "{Snap}x{Snap}{Esc}");
  ASSERT_EQ(snaps_.size(), 2u);
  // Position 10 is the j, which an unscrolled view would put in the tenth cell. Scrolled by two,
  // it stands in the ninth, just before the mark.
  EXPECT_EQ(snaps_[0], "←cdefghij→");
  // The x overwrites the j and the cursor moves to 11, so the view follows by one more character.
  EXPECT_EQ(snaps_[1], "←defghixk→");
}

TEST_F(LineEditorTest, UndoBringsBackScrolledView) {
  // Seven steps left put the cursor on the first text cell behind the left mark.
  const EditResult r = Edit({.Text = "abcdefghijklmnopqrst", .Start = 15, .Width = 10},
                            "{Left}{Left}{Left}{Left}{Left}{Left}{Left}{Snap}"
                            "x{Home}{CtrlU}{Snap}{Esc}");
  ASSERT_EQ(snaps_.size(), 2u);
  // From 15 seven steps lead to 8, the h.
  EXPECT_EQ(snaps_[0], "←hijklmno→");
  // The x overwrites the h and Home scrolls to the start, so undo has to restore text, cursor and
  // scroll position together.
  EXPECT_EQ(snaps_[1], snaps_[0]);
  EXPECT_EQ(cursor_cols_[1], kFieldCol + 1);
  EXPECT_EQ(r.Text, "abcdefghijklmnopqrst");
  EXPECT_EQ(r.ResumePos, 8);
}

TEST_F(LineEditorTest, NarrowFieldShowsNoMarks) {
  Edit({.Text = "abcdefgh", .Start = 1, .Width = 4}, "{Snap}{End}{Snap}{Esc}");
  ASSERT_EQ(snaps_.size(), 2u);
  EXPECT_EQ(snaps_[0], "abcd      ");
  // End puts the cursor behind the h, so the fourth cell of the field stays blank for it.
  EXPECT_EQ(snaps_[1], "fgh       ");
}

TEST_F(LineEditorTest, MarksOfSixCellFieldGoAwayAgain) {
  Edit({.Text = "abcdefghij", .Start = 8, .Width = 6}, "{Snap}{Home}{Snap}{Esc}");
  ASSERT_EQ(snaps_.size(), 2u);
  // The marks take two of the six cells and leave four letters, with the cursor on the h just
  // before the right mark.
  EXPECT_EQ(snaps_[0], "←efgh→    ");
  EXPECT_EQ(snaps_[1], "abcde→    ");
}

TEST_F(LineEditorTest, EmptyPartShowsBlankCharacter) {
  screen_.text.SetBlankChar('_');
  Edit({.Text = "ab", .Start = 3, .Width = 5}, "{Esc}");
  // The blank character fills the field up to its width of 5; the sixth cell lies outside and
  // keeps its space.
  EXPECT_EQ(Field(6), "ab___ ");
}

TEST_F(LineEditorTest, WindowCursorAndSwitchesComeBack) {
  screen_.text.SetWindow(2, 2, 60, 20);
  screen_.text.SetCursorPos(kFieldCol, kFieldRow);
  screen_.text.AttrHigh();
  // A copy, because the live structure is what the editor may change while it runs.
  const screen::ScreenInfo before = screen_.info;
  Script("ab{Esc}");
  String255 s;
  editor_.EditLine(s, EscEnds());
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(screen_.info.WinLeft, before.WinLeft);
  EXPECT_EQ(screen_.info.WinRight, before.WinRight);
  EXPECT_EQ(screen_.info.CurAttr, before.CurAttr);
  EXPECT_EQ(screen_.text.CursorX(), kFieldCol);
  EXPECT_EQ(screen_.text.CursorY(), kFieldRow);
  EXPECT_EQ(toolkit_.writer.ControlChars, 1);
  // The field began at the cursor of the inner window.
  EXPECT_EQ(testing::CharAt(machine_.machine, 1 + kFieldCol, 1 + kFieldRow), 'a');
}

TEST_F(LineEditorTest, FieldIsCutAtWindowEdge) {
  screen_.text.SetWindow(1, 1, 10, 25);
  screen_.text.SetCursorPos(8, kFieldRow);
  Script("{Esc}");
  String255 s("abcdef");
  LineEditor::Options options = EscEnds();
  options.Width = 10;
  editor_.EditLine(s, options);
  // From column 8 to the window's edge at 10 there is room for three of the ten cells: a, b and c.
  EXPECT_EQ(testing::CharAt(machine_.machine, 10, kFieldRow), 'c');
  EXPECT_EQ(testing::CharAt(machine_.machine, 11, kFieldRow), ' ');
}

TEST_F(LineEditorTest, CursorShapeFollowsInsertMode) {
  const std::uint8_t bottom = screen_.display_state.CellBottom;
  std::uint8_t start = 0;
  std::uint8_t end = 0;
  machine_.backend.At(5, [&](platform::Platform& p) { p.GetCursorShape(start, end); });
  Edit({.Text = "ab", .Start = 1}, "{Ins}{Esc}");
  EXPECT_EQ(start, bottom / 2 + 1);
  EXPECT_EQ(end, bottom);
  machine_.machine.GetCursorShape(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, bottom);
  EXPECT_EQ(editor_.InsertMode, 1);
  EXPECT_EQ(screen_.text.CursorVisible, 1);
}

// ---- Mouse ----

class LineEditorMouseTest : public LineEditorTest {
 protected:
  LineEditorMouseTest() : LineEditorTest(testing::WithMouse()) {
    // Only the switch is set; no handler is installed, and the last test expects to find it that
    // way again after an edit.
    screen_.switches.MouseEnabled = 1;
  }

  // A left click at a 1-based screen cell.
  void Click(int col, int row) {
    // The backend counts cells from 0. Move, press and release are three events, so a click takes
    // 30 ms of the timeline.
    machine_.backend.MouseMove(at_ms_ += 10, col - 1, row - 1);
    machine_.backend.MouseButton(at_ms_ += 10, false, true);
    machine_.backend.MouseButton(at_ms_ += 10, false, false);
  }
};

TEST_F(LineEditorMouseTest, ClickInFieldPlacesCursor) {
  Click(kFieldCol + 2, kFieldRow);
  const EditResult r = Edit({.Text = "abcdef", .Start = 1, .Width = 10}, "x{Esc}");
  // Two cells to the right of the first is position 3, so the x overwrites the c.
  EXPECT_EQ(r.Text, "abxdef");
}

TEST_F(LineEditorMouseTest, ClickBehindTextGoesToEnd) {
  // The ninth cell is inside the field but behind the three letters, so the cursor goes to 4, just
  // behind the text.
  Click(kFieldCol + 8, kFieldRow);
  const EditResult r = Edit({.Text = "abc", .Start = 2, .Width = 10}, "{Esc}");
  EXPECT_EQ(r.ResumePos, 4);
}

TEST_F(LineEditorMouseTest, ClickOutsideEndsWithMouseKey) {
  Click(kFieldCol + 20, kFieldRow + 5);
  // No keys are needed: the click itself ends the edit and reads as extended 0, and the cursor
  // keeps its position.
  const EditResult r = Edit({.Text = "abc", .Start = 2, .Width = 10}, "");
  EXPECT_EQ(r.EndKey, 0);
  EXPECT_EQ(r.EndExtended, 1);
  EXPECT_EQ(r.ResumePos, 2);
}

TEST_F(LineEditorMouseTest, MouseIsGivenBackAsItWas) {
  const EditResult r = Edit({.Text = "abc", .Start = 2}, "{Esc}");
  EXPECT_EQ(r.EndKey, kEsc);
  EXPECT_EQ(screen_.mouse.HandlerInstalled, 0);
}

}  // namespace
}  // namespace kamrel::toolkit
