/*
 * Drives the question box, the stop box and the key prompt on a headless machine and checks their
 * layout, attributes, answers and timing. A box that opens blocks until it is answered, so a test
 * first schedules keys, clicks and looks at the screen on the simulated clock and then makes the
 * call, during which the scheduled functions run. Mostly the look is at 100 ms and the answer at
 * 200. Several tests then check that page, window stack, cursor or mouse handler are back as they
 * were.
 */
#include "windows/message_boxes.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/cp437.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"
#include "windows/checked_files.h"

namespace kamrel::windows {
namespace {

using namespace kamrel::literals;
using testing::AttributeAt;
using testing::ExpectGolden;
using testing::ScreenDump;
using testing::ScreenRow;

struct MessageBoxesTest : ::testing::Test {
  explicit MessageBoxesTest(platform::HeadlessBackend::Options options = {}) : m(options) {
    // Takes no simulated time here, so tests can schedule at absolute times and expect NowMs() to
    // be 0 when nothing has waited.
    windows.InitWindows();
  }

  testing::TestMachine m;
  screen::ScreenModule& screen = m.Screen();
  toolkit::ToolkitModule& toolkit = m.Toolkit();
  WindowStack& windows = toolkit.windows;
  MessageBoxes& boxes = toolkit.boxes;

  // Runs `look` while the dialog waits, at 100 ms.
  void WhileWaiting(std::function<void()> look) {
    // Has to be called before the box opens, and the answer has to come after 100 for `look` to
    // see the box undecided. Locals that `look` captured by reference must live until the box
    // returns.
    m.backend.At(100, [look](platform::Platform&) { look(); });
  }

  int InnerWidth() { return windows.TopWindow->X2 - windows.TopWindow->X1 + 1; }
  int InnerHeight() { return windows.TopWindow->Y2 - windows.TopWindow->Y1 + 1; }
  // A cell of the top window's inside, 1-based.
  std::uint8_t AttrIn(int col, int row) {
    // Both coordinates start at 1, hence the minus 1: column 5 of a window with X1 = 22 is screen
    // column 26.
    return AttributeAt(m.machine, windows.TopWindow->X1 + col - 1, windows.TopWindow->Y1 + row - 1);
  }
  // A row of the top window's inside as CP437 text.
  std::string RowIn(int row) {
    std::string cells;
    for (int col = windows.TopWindow->X1; col <= windows.TopWindow->X2; ++col) {
      cells += static_cast<char>(testing::CharAt(m.machine, col, windows.TopWindow->Y1 + row - 1));
    }
    return cells;
  }
};

TEST_F(MessageBoxesTest, AnotherGameQuestionBox) {
  const std::vector<std::uint8_t> before = testing::PageBytes(m.machine);
  std::string dump;
  WhileWaiting([&] {
    // Taken while the box is open, since the page is restored by the time AskYesNo returns.
    dump = ScreenDump(m.machine, true);
    EXPECT_EQ(InnerWidth(), 38);
    EXPECT_EQ(InnerHeight(), 6);
  });
  m.backend.Char(200, keys::kEnter);
  EXPECT_TRUE(boxes.AskYesNo(" Noch ein Spiel"_cp, 'J'));
  ExpectGolden("question_box", dump);
  EXPECT_TRUE(testing::PageBytes(m.machine) == before);
  EXPECT_EQ(windows.TopWindow->Handle, 0);
}

struct Key {
  std::uint8_t code;
  bool extended = false;
};

struct AnswerCase {
  const char* name;
  std::uint8_t default_answer;
  std::vector<Key> keys;
  bool yes;
  // 0x0A marks the button that Enter would choose; both are 0x03 when Enter chooses nothing.
  std::uint8_t yes_attr, no_attr;  // the buttons' frames while the box waits
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class AnswerTest : public MessageBoxesTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, KeysAreNormalisedAndOnlyAnswersEndTheQuestion) {
  const AnswerCase& c = GetParam();
  std::uint8_t yes_attr = 0, no_attr = 0;
  WhileWaiting([&] {
    yes_attr = AttrIn(5, 4);  // the buttons' top-left corners
    no_attr = AttrIn(25, 4);
  });
  // Later than the look at 100, so the frames are read before the first key.
  std::int64_t at = 200;
  for (const Key& key : c.keys) {
    if (key.extended) {
      m.backend.Extended(at, key.code);
    } else {
      m.backend.Char(at, key.code);
    }
    at += 100;
  }
  EXPECT_EQ(boxes.AskYesNo(" Noch ein Spiel"_cp, c.default_answer), c.yes);
  EXPECT_EQ(m.backend.PendingEvents(), 0u);  // every key was needed
  EXPECT_EQ(yes_attr, c.yes_attr);
  EXPECT_EQ(no_attr, c.no_attr);
}

// With 'X' or 13 as default no button is marked, Enter is passed over and the letter after it
// decides. With 27 the default becomes No, so that button is marked and Enter returns false.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerTest,
    ::testing::Values(
        AnswerCase{"EnterTakesTheDefault", 'J', {{13}}, true, 0x0A, 0x03},
        AnswerCase{"EscIsNo", 'J', {{27}}, false, 0x0A, 0x03},
        AnswerCase{"SmallNIsNo", 'J', {{'n'}}, false, 0x0A, 0x03},
        AnswerCase{"SmallYIsYes", 'N', {{'y'}}, true, 0x03, 0x0A},
        AnswerCase{"OtherKeysAreIgnored", 'J', {{'x'}, {' '}, {'n'}}, false, 0x0A, 0x03},
        AnswerCase{"ASmallDefaultCounts", 'j', {{13}}, true, 0x0A, 0x03},
        AnswerCase{"NoDefaultLeavesEnterDoingNothing", 'X', {{13}, {'n'}}, false, 0x03, 0x03},
        AnswerCase{"EnterAsDefaultIsNoDefault", 13, {{13}, {'j'}}, true, 0x03, 0x03},
        AnswerCase{"EscAsDefaultMakesEnterNo", 27, {{13}}, false, 0x03, 0x0A},
        // The extended flag is not looked at: keypad + (4Eh) reads as N.
        AnswerCase{"AnExtendedKeyCountsByItsCode", 'J', {{0x4E, true}}, false, 0x0A, 0x03}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageBoxesTest, TheChosenButtonIsDrawnDoubleBeforeTheBoxCloses) {
  m.backend.Char(50, 'n');
  std::string no_button;
  // The answer comes at 50 and the box stays for another 150 ms, so 120 falls within that time.
  // The No button starts at window column 25, index 24 of the string, and is 10 cells wide.
  m.backend.At(120, [&](platform::Platform&) { no_button = RowIn(4).substr(24, 10); });
  EXPECT_FALSE(boxes.AskYesNo(" Noch ein Spiel"_cp, 'J'));
  EXPECT_EQ(no_button, "╔════════╗"_cp);
  EXPECT_GE(m.backend.NowMs(), 200);  // 150 ms after the answer
}

struct LayoutCase {
  const char* name;
  std::string_view line1, line2;
  int height, question_row, buttons_row;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutTest : public MessageBoxesTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, TheLinesGivenDecideTheRowsOfQuestionAndButtons) {
  const LayoutCase& c = GetParam();
  WhileWaiting([&] {
    EXPECT_EQ(InnerHeight(), c.height);
    EXPECT_NE(RowIn(c.question_row).find("Weiter? (j/n) ? "), std::string::npos);
    EXPECT_EQ(AttrIn(20, c.question_row), 0x0A);  // Mode3 "H"
    EXPECT_EQ(RowIn(c.buttons_row).substr(4, 30), "┌────────┐          ┌────────┐"_cp);
    EXPECT_EQ(RowIn(c.buttons_row + 1).substr(4, 30), "│   Ja   │          │  Nein  │"_cp);
    // Two rows of 38 cells in one string. A line of 10 characters is centred at (38 - 10) / 2 = 14
    // in its row, which puts the second line at 38 + 14 = 52. Searching for an empty string gives
    // 0, hence the 0 for a line not given.
    const std::string lines = RowIn(2) + RowIn(3);
    EXPECT_EQ(lines.find(std::string(c.line1)), c.line1.empty() ? 0 : 14u);
    EXPECT_EQ(lines.find(std::string(c.line2)), c.line2.empty() ? 0 : 38u + 14u);
  });
  m.backend.Char(200, 'j');
  EXPECT_TRUE(boxes.AskBox(c.line1, c.line2, "Weiter?"_cp, "R", "L", "H", 'J'));
}

// The buttons take three rows and end at the bottom of the inside: with two lines they start at
// row 7 and the height is 9. A second line without a first adds no rows; it stands in row 3,
// between the question in row 2 and the buttons in row 4.
INSTANTIATE_TEST_SUITE_P(Cases, LayoutTest,
                         ::testing::Values(LayoutCase{"QuestionOnly", "", "", 6, 2, 4},
                                           LayoutCase{"OneLine", "Zeile eins", "", 8, 4, 6},
                                           LayoutCase{"TwoLines", "Zeile eins", "Zeile zwei", 9, 5,
                                                      7},
                                           LayoutCase{"SecondLineOnly", "", "Zeile zwei", 6, 2, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageBoxesTest, ALongLineWidensTheBoxAndIsCentred) {
  const std::string line(61, 'x');
  WhileWaiting([&] {
    EXPECT_EQ(InnerWidth(), 66);  // 61 + 4, made even
    // 66 - 61 leaves 5 spare cells, two on the left and three on the right, so the text starts at
    // column 3.
    EXPECT_EQ(RowIn(2), "  " + line + "   ");
    EXPECT_EQ(AttrIn(3, 2), 0x70);
  });
  m.backend.Char(200, 'n');
  EXPECT_FALSE(boxes.AskBox(line, "", "Frage"_cp, "R", "", "", 'J'));
}

TEST_F(MessageBoxesTest, WithoutRoomForTheBoxTheAnswerIsNoAtOnce) {
  // Leaves no window memory to open a box with. No key is scheduled, and the clock still at 0
  // shows that the call did not wait.
  windows.WindowMemLimit = windows.WindowMemUsed;
  const std::vector<std::uint8_t> before = testing::PageBytes(m.machine);
  EXPECT_FALSE(boxes.AskYesNo(" Noch ein Spiel"_cp, 'J'));
  EXPECT_TRUE(testing::PageBytes(m.machine) == before);
  EXPECT_EQ(m.backend.NowMs(), 0);
}

TEST_F(MessageBoxesTest, AnEmptyQuestionShowsTheStopBoxAndAnswersNo) {
  int height = 0;
  WhileWaiting([&] { height = InnerHeight(); });
  // In a question box j would mean yes; the false result shows that here it merely closes the stop
  // box.
  m.backend.Char(200, 'j');
  EXPECT_FALSE(boxes.AskBox("Nur ein Hinweis"_cp, "", "", "", "", "", 'J'));
  EXPECT_EQ(height, 4);
}

struct MouseTest : MessageBoxesTest {
  MouseTest() : MessageBoxesTest(testing::WithMouse()) { screen.switches.MouseEnabled = 1; }

  // A click on a 0-based screen cell.
  void Click(std::int64_t at, int col, int row) {
    // The move comes first because the button events carry no position.
    m.backend.MouseMove(at, col, row);
    m.backend.MouseButton(at + 10, false, true);
    m.backend.MouseButton(at + 20, false, false);
  }
};

TEST_F(MouseTest, AClickOnAButtonAnswersAndClicksElsewhereAreIgnored) {
  // The box's inside starts at column 22, row 10; the buttons at window
  // columns 5 and 25, rows 4 to 6.
  Click(100, 30, 10);  // on the question
  Click(200, 40, 13);  // between the buttons
  // In window terms this is column 28, row 6, on the bottom edge of Nein, which covers columns 25
  // to 34.
  Click(300, 48, 14);  // Nein
  EXPECT_FALSE(boxes.AskYesNo(" Noch ein Spiel"_cp, 'J'));
  EXPECT_EQ(toolkit.keyboard.ExtendedKey(), 0);
  EXPECT_EQ(m.backend.PendingEvents(), 0u);
  EXPECT_EQ(screen.mouse.HandlerInstalled, 0);  // off again, as it was before
  Click(m.backend.NowMs() + 100, 25, 12);       // the corner of Ja
  EXPECT_TRUE(boxes.AskYesNo(" Noch ein Spiel"_cp, 'N'));
}

TEST_F(MouseTest, ClicksHitTheirButtonInEveryDialogWhateverTheMouseDidBetween) {
  struct Step {
    int col, row;  // the click, 0-based
    bool yes;
  };
  // The clicks alternate between No and Yes, so a position left over from the step before would
  // give the wrong answer.
  for (const Step& step :
       {Step{48, 14, false}, Step{25, 12, true}, Step{53, 12, false}, Step{33, 14, true}}) {
    // Between the dialogs the pointer goes elsewhere and a write takes the motion.
    Click(m.backend.NowMs() + 100, 79 - step.col, 3);
    m.machine.Delay(200);
    toolkit.writer.WriteStr("x"_cp);
    Click(m.backend.NowMs() + 100, step.col, step.row);
    // Means the opposite of the click, so a missed click ends in a wrong answer and not in an
    // endless wait.
    m.backend.Char(m.backend.NowMs() + 1'000,
                   step.yes ? 'n' : 'j');  // the answer if the click missed
    EXPECT_EQ(boxes.AskYesNo(" Noch ein Spiel"_cp, 'J'), step.yes) << step.col << "," << step.row;
    // Lets the spare key arrive so that it can be flushed; otherwise it could answer the next
    // dialog.
    m.machine.Delay(2'000);
    toolkit.keyboard.FlushKeys();
  }
}

TEST_F(MouseTest, WithoutTheMouseSwitchedOnClicksDoNothing) {
  screen.switches.MouseEnabled = 0;
  Click(100, 48, 14);
  m.backend.Char(300, 'j');
  EXPECT_TRUE(boxes.AskYesNo(" Noch ein Spiel"_cp, 'J'));
  EXPECT_EQ(m.backend.NowMs(), 450);  // the key at 300, then 150 ms
}

// ---- Stop box ----

TEST_F(MessageBoxesTest, StopBoxWithOneLine) {
  std::string dump;
  WhileWaiting([&] {
    dump = ScreenDump(m.machine, true);
    EXPECT_EQ(InnerWidth(), 48);
    EXPECT_EQ(InnerHeight(), 4);
  });
  m.backend.Char(200, ' ');
  boxes.StopBox(" Punkte: 1"_cp, "");
  ExpectGolden("stop_box_one_line", dump);
  EXPECT_EQ(windows.TopWindow->Handle, 0);
}

TEST_F(MessageBoxesTest, StopBoxWithTwoLines) {
  std::string dump;
  WhileWaiting([&] {
    dump = ScreenDump(m.machine, true);
    EXPECT_EQ(InnerHeight(), 5);
  });
  m.backend.Char(200, ' ');
  boxes.StopBox(" Fehler beim Lesen von KAMSCORE.DAT "_cp, "Datenträger nicht bereit."_cp);
  ExpectGolden("stop_box_two_lines", dump);
}

TEST_F(MessageBoxesTest, StopBoxWithOnlyTheSecondLineShowsItOnceOnTheFirstRow) {
  WhileWaiting([&] {
    // The height of a one-line box: the second line moves up to row 2 and leaves no blank row in
    // its old place.
    EXPECT_EQ(InnerHeight(), 4);
    EXPECT_NE(RowIn(2).find("Nur unten"), std::string::npos);
    EXPECT_EQ(AttrIn(5, 2), 0x70);
    EXPECT_EQ(RowIn(3).find("Nur unten"), std::string::npos);
  });
  m.backend.Char(200, ' ');
  boxes.StopBox("", "Nur unten"_cp);
}

TEST_F(MessageBoxesTest, StopBoxShowsNothingOutsideDialogMode) {
  // No key is scheduled for this mode, so a box that opened here would have nothing to close it.
  toolkit.files.ReportMode = kReportLine;
  const std::vector<std::uint8_t> before = testing::PageBytes(m.machine);
  boxes.StopBox("Fehler"_cp, "");
  EXPECT_TRUE(testing::PageBytes(m.machine) == before);
  EXPECT_EQ(m.backend.NowMs(), 0);
}

// ---- Press any key ----

TEST_F(MessageBoxesTest, PressAnyKeyPlacesItsPromptAndWaitsForAFreshKey) {
  // 40 columns by 10 rows, placed so that window and screen coordinates differ.
  screen.text.SetWindow(11, 6, 50, 15);
  m.backend.Char(5, 'a');
  m.machine.Delay(10);  // that key is waiting before the prompt appears
  std::uint8_t cursor_start = 0, cursor_end = 0;
  WhileWaiting([&] { m.machine.GetCursorShape(cursor_start, cursor_end); });
  m.backend.Char(300, 'b');
  // Column 0 centres the prompt: 25 characters in 40 columns leave (40 - 25) / 2 = 7 cells before
  // it, so it starts at screen column 11 + 7 = 18, and window row 4 is screen row 9. Returning at
  // 300, not at 10, shows that the waiting a was discarded.
  boxes.PressAnyKey(0, 4, "R");
  EXPECT_EQ(m.backend.NowMs(), 300);
  // The string counts from 0, so screen column 18 is index 17. The prompt is still on the screen
  // after the return.
  EXPECT_EQ(ScreenRow(m.machine, 9).substr(17, 27), " Weiter mit Tastendruck.   ");
  EXPECT_EQ(AttributeAt(m.machine, 18, 9), 0x70);
  EXPECT_EQ(cursor_start & 0x20, 0x20);  // hidden while waiting
  m.machine.GetCursorShape(cursor_start, cursor_end);
  EXPECT_EQ(cursor_start & 0x20, 0);
  EXPECT_FALSE(toolkit.keyboard.BiosKeyWaiting());

  m.backend.Char(400, 'c');
  // A column other than 0 is taken as given: 3 is screen column 13, index 12, and row 2 is screen
  // row 7.
  boxes.PressAnyKey(3, 2, "");
  EXPECT_EQ(ScreenRow(m.machine, 7).substr(12, 25), " Weiter mit Tastendruck. ");
}

TEST_F(MouseTest, PressAnyKeyEndsWithAClickAndIsNotWokenByMovesAlone) {
  screen.mouse.InstallMouse();
  screen.mouse.MotionReporting = 1;
  // If a move ended the wait, the clock would stand at 100 or 150 afterwards.
  m.backend.MouseMove(100, 10, 10);
  m.backend.MouseMove(150, 20, 12);
  m.backend.MouseButton(300, false, true);
  m.backend.MouseButton(310, false, false);
  boxes.PressAnyKey(0, 0, "");
  EXPECT_EQ(m.backend.NowMs(), 310);  // the release, waited for by the final flush
}

}  // namespace
}  // namespace kamrel::windows
