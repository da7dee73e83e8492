/*
 * Drives program control on a headless test machine and checks what each way of ending leaves
 * behind: the exit code, the page and the state of the machine. A test brings up the screen module
 * and then the toolkit, puts the screen into some state, and runs the ending as a lambda inside
 * m.Run, which returns the exit code instead of ending the test program. Both modules hook
 * themselves into the exit chain when they come up, and the newest procedure runs first. The order
 * in which a test calls m.Screen, InstallProbe and m.Toolkit therefore decides what a probe sees.
 */
#include "windows/program_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "base/cp437.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::windows {
namespace {

using namespace kamrel::literals;
using testing::AttributeAt;
using testing::ScreenRow;

struct ProgramControlTest : ::testing::Test {
  explicit ProgramControlTest(platform::HeadlessBackend::Options options = {}) : m(options) {}

  // Has to stay the first member: the references below are initialised from it in the order of
  // declaration, the screen module before the toolkit.
  testing::TestMachine m;
  screen::ScreenModule& screen = m.Screen();
  toolkit::ToolkitModule& toolkit = m.Toolkit();
  ProgramControl& control = toolkit.control;

  // Something on every row, in a window state an ending must not keep.
  void BusyScreen() {
    // The full rows, the open window, the blank character B1h and the other colour are all traces
    // that would show in the page if an ending cleared only part of it or cleared with the
    // window's settings.
    toolkit.windows.InitWindows();
    for (int row = 1; row <= screen.info.ScreenRows; ++row) {
      screen.text.SetCursorPos(1, static_cast<std::uint8_t>(row));
      toolkit.writer.WriteStr("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"_cp);
    }
    toolkit.windows.OpenWindow(10, 5, 30, 10, "Fenster"_cp);
    toolkit.windows.SetWindowBlankChar(0xB1);
    toolkit.windows.SetWindowColourIndex(1);
  }

  // Row 13 as the page showed it when the program ended.
  std::string LastRow(int row) {
    const std::vector<std::uint8_t>& page = m.backend.LastPage();
    std::string text;
    // Rows count from 1 and a cell is two bytes, the character first: row 13 begins at byte 12 *
    // 80 * 2 = 1920. This holds only for a page of 80 columns.
    for (int col = 0; col < 80; ++col) text += static_cast<char>(page[((row - 1) * 80 + col) * 2]);
    return text;
  }
};

// Nothing is called here because the fixture's construction is what is tested: bringing up the
// toolkit has already changed the machine.
TEST_F(ProgramControlTest, StartUpTurnsBreakCheckingAndBlinkOffAndTakesTheBreakVector) {
  EXPECT_FALSE(m.machine.BreakCheck);
  EXPECT_FALSE(m.machine.DosBreakCheck);
  EXPECT_EQ(control.BreakPressed, 0);
  EXPECT_EQ(m.machine.BreakVector(), &control);
  EXPECT_FALSE(m.machine.Blink());
}

TEST_F(ProgramControlTest, CtrlBreakWhileCheckingIsOffIsSwallowed) {
  m.machine.Deliver(platform::MachineInput::Break());
  EXPECT_EQ(control.BreakPressed, 0);
  std::uint8_t key = 0;
  ASSERT_TRUE(toolkit.keyboard.GetKey(key));  // the key itself reads as Ctrl-C
  EXPECT_EQ(key, 3);
  toolkit.writer.WriteStr("still running"_cp);
  EXPECT_FALSE(m.backend.Ended());
}

TEST_F(ProgramControlTest, BreakOnKeepsAPendingBreakAndBreakOffClearsIt) {
  control.BreakOn();
  EXPECT_TRUE(m.machine.BreakCheck);
  EXPECT_TRUE(m.machine.DosBreakCheck);
  m.machine.Deliver(platform::MachineInput::Break());
  EXPECT_EQ(control.BreakPressed, 1);
  // Switching checking on a second time must not lose a break that waits to be handled; only
  // BreakOff drops it.
  control.BreakOn();
  EXPECT_EQ(control.BreakPressed, 1);
  control.BreakOff();
  EXPECT_EQ(control.BreakPressed, 0);
  EXPECT_FALSE(m.machine.BreakCheck);
}

TEST(ProgramControl, CtrlBreakWhileCheckingIsOnAbortsAtTheNextKeyReadOrTextOutput) {
  for (const bool through_writer : {false, true}) {
    // Each pass needs a fresh machine, since the program of the pass before has ended.
    testing::TestMachine m;
    toolkit::ToolkitModule& toolkit = m.Toolkit();
    toolkit.control.BreakOn();
    m.backend.Break(100);
    // The delay runs past the moment given for the break, so the break is already pending when the
    // lambda makes its first call.
    m.machine.Delay(200);
    const int code = m.Run([&] {
      if (through_writer) {
        toolkit.writer.WriteStr("text"_cp);
      } else {
        std::uint8_t key = 0;
        toolkit.keyboard.WaitKey(key);
      }
    });
    EXPECT_EQ(code, 255) << through_writer;
    // The bar starts in column 16, index 15, and is 50 wide. The 15 characters leave 35 blanks, of
    // which the odd one goes to the left: 18 before, 17 after.
    EXPECT_EQ(ScreenRow(m.machine, 13).substr(15, 50),
              "                  program aborted                 ")
        << through_writer;
  }
}

struct AbortCase {
  std::string_view name;
  std::string_view bar;  // row 13 from the bar's first column
  // Counted from 1, like the columns of the screen.
  int first_col;
};
// GoogleTest finds this by its name and type and prints the case with it instead of its raw bytes.
void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.name; }

class AbortTest : public ProgramControlTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortTest, ShowsTheTextInAReverseBarOnTheMiddleRowAndEndsWith255) {
  BusyScreen();
  const AbortCase& c = GetParam();
  EXPECT_EQ(m.Run([&] { control.AbortProgram(c.name); }), 255);
  // For the bar of 50 that starts in column 16 this gives 65; for the 64 characters from column 9
  // it gives 72.
  const int last_col = c.first_col + static_cast<int>(c.bar.size()) - 1;
  EXPECT_EQ(LastRow(13).substr(c.first_col - 1, c.bar.size()), c.bar);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool in_bar = row == 13 && col >= c.first_col && col <= last_col;
      // Three areas are told apart: the bar in reverse 70h, the rest of rows 1 to 23 in 03h, and
      // rows 24 and 25 in 07h.
      ASSERT_EQ(AttributeAt(m.machine, col, row), in_bar     ? 0x70
                                                  : row < 24 ? 0x03
                                                             : 0x07)
          << col << "," << row;
      // Outside the bar only spaces may remain: no x, no window frame, and no B1h from the blank
      // character set before.
      if (!in_bar) {
        ASSERT_EQ(testing::CharAt(m.machine, col, row), ' ') << col << "," << row;
      }
    }
  }
  // The page the backend kept at the end must equal the one still in the machine, so both ways of
  // reading it in these tests agree.
  EXPECT_EQ(testing::PageBytes(m.machine), m.backend.LastPage());
}

// "program Kamrel aborted" has 22 characters and gets 14 blanks on either side to fill 50. The
// long name makes 64 characters, which get no padding and start in column (80 - 64) / 2 + 1 = 9.
INSTANTIATE_TEST_SUITE_P(
    Names, AbortTest,
    ::testing::Values(AbortCase{"Kamrel", "              program Kamrel aborted              ", 16},
                      AbortCase{"", "                  program aborted                 ", 16},
                      // Longer than the bar: written as it is, centred.
                      AbortCase{"KAMREL-KAMREL-KAMREL-KAMREL-KAMREL-KAMREL-KAMREL",
                                "program KAMREL-KAMREL-KAMREL-KAMREL-KAMREL-KAMREL-KAMREL aborted",
                                9}));

TEST_F(ProgramControlTest, AbortScreen) {
  BusyScreen();
  m.Run([&] { control.AbortProgram("Kamrel"_cp); });
  testing::ExpectGolden("abort_screen", testing::ScreenDump(m.machine, true));
}

// ---- Endings and the exit chain ----

// Puts a recording procedure at the head of the exit chain; `check` looks at
// the machine when it runs.
void InstallProbe(platform::Platform& machine, std::string& log, std::string name,
                  std::function<void()> check) {
  // The former head is kept and put back as the probe's last step, so that the chain goes on with
  // it; without that the older procedures would not run. The machine and the log are held by
  // reference and must outlive the run.
  platform::ExitProcedure before = std::move(machine.ExitProc);
  machine.ExitProc = [&machine, &log, name, before, check] {
    log += name + " ";
    check();
    machine.ExitProc = before;
  };
}

struct EndingCase {
  // Becomes the last part of the test's name, so it must be unique and consist of letters, digits
  // or underscores.
  const char* name;
  // A plain function pointer, so the lambdas of the cases cannot capture anything and get the
  // machine and toolkit as arguments.
  void (*end)(platform::Platform& machine, toolkit::ToolkitModule& toolkit);
  int exit_code;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class EndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndingTest, RunsTheToolkitsRestoreThenTheScreenModulesThenTheOlderProcedures) {
  // With a mouse present, MousePresent going from 1 to 0 shows whether the screen module has shut
  // down yet.
  testing::TestMachine m(testing::WithMouse());
  std::string log;
  // Installed before the screen module comes up, so it runs after that module's exit procedure.
  // The full order is toolkit, after-screen, screen module, runtime.
  InstallProbe(m.machine, log, "runtime", [&] {
    EXPECT_EQ(m.Screen().mouse.MousePresent, 0);  // the screen module has shut down
  });
  screen::ScreenModule& screen = m.Screen();
  InstallProbe(m.machine, log, "after-screen", [&] {
    // The toolkit has put the machine back; the screen module has not run yet.
    EXPECT_TRUE(m.machine.Blink());
    // Start-up had switched break checking and blinking off, so finding both on again proves that
    // the toolkit's restore has run.
    EXPECT_TRUE(m.machine.BreakCheck);
    EXPECT_EQ(m.machine.TimerDivisor(0), 0);
    EXPECT_EQ(screen.mouse.MousePresent, 1);
  });
  toolkit::ToolkitModule& toolkit = m.Toolkit();
  toolkit.windows.InitWindows();
  screen.timer.StartTimerChannel(0);
  screen.timer.SetTimerFrequency(0, 1000.0);
  screen.timer.ProgramTimerChannel(0);
  // Without a divisor set here, the probe's check for 0 would pass even if nothing had been
  // restored.
  ASSERT_NE(m.machine.TimerDivisor(0), 0);
  EXPECT_EQ(m.Run([&] { GetParam().end(m.machine, toolkit); }), GetParam().exit_code);
  EXPECT_EQ(log, "after-screen runtime ");
  // Each procedure unhooks itself as it runs, so the chain must be empty at the end.
  EXPECT_FALSE(m.machine.ExitProc);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingTest,
    ::testing::Values(
        EndingCase{"Normal",
                   [](platform::Platform& machine, toolkit::ToolkitModule&) { machine.Halt(0); },
                   0},
        // The toolkit's exit procedure ends the program anew with code 0.
        EndingCase{"HaltWithAnotherCode",
                   [](platform::Platform& machine, toolkit::ToolkitModule&) { machine.Halt(7); },
                   0},
        EndingCase{"Abort",
                   [](platform::Platform&, toolkit::ToolkitModule& toolkit) {
                     toolkit.control.AbortProgram("Kamrel"_cp);
                   },
                   255},
        EndingCase{"NullPointer",
                   [](platform::Platform&, toolkit::ToolkitModule& toolkit) {
                     toolkit.control.CheckPointer(nullptr);
                   },
                   255},
        EndingCase{"Terminate",
                   [](platform::Platform&, toolkit::ToolkitModule& toolkit) {
                     // Only the low byte becomes the exit code: 0107h is 263, and 263 mod 256 is
                     // 7.
                     toolkit.control.Terminate(0x0107);
                   },
                   7},
        // A fault is no success: unlike a halt, it keeps its own exit code.
        EndingCase{
            "RunTimeError",
            [](platform::Platform&, toolkit::ToolkitModule&) { throw std::length_error("vector"); },
            platform::Platform::kFaultExitCode}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramControlTest, NormalEndDisposesTheWindows) {
  toolkit.windows.InitWindows();
  toolkit.windows.OpenWindow(0, 0, 20, 5, "A"_cp);
  // Makes sure the window took memory from the heap; otherwise the full size found after the end
  // would prove nothing.
  ASSERT_LT(m.machine.Heap().MemAvail(), platform::RuntimeHeap::kDefaultSize);
  EXPECT_EQ(m.Run([&] { m.machine.Halt(0); }), 0);
  EXPECT_EQ(toolkit.windows.TopWindow, nullptr);
  EXPECT_EQ(toolkit.windows.WindowMemUsed, 0);
  EXPECT_EQ(m.machine.Heap().MemAvail(), platform::RuntimeHeap::kDefaultSize);
}

struct TerminateCase {
  // Screen coordinates counted from 1, not relative to the text window.
  int cursor_col, cursor_row;
  int first_cleared_row;
};
void PrintTo(const TerminateCase& c, std::ostream* os) {
  *os << "cursor at " << c.cursor_col << "," << c.cursor_row;
}

class TerminateTest : public ProgramControlTest,
                      public ::testing::WithParamInterface<TerminateCase> {};

TEST_P(TerminateTest, ClearsFromTheCursorRowDownAfterALineFeedWhenNotInTheFirstColumn) {
  const TerminateCase& c = GetParam();
  // The window's top row is screen row 3, so its 18 rows cover screen rows 3 to 20. The blank
  // character B1h must not turn up in the cleared rows, which are expected to hold spaces.
  screen.text.SetWindow(1, 3, 60, 20);
  screen.text.SetBlankChar(0xB1);
  for (int row = 1; row <= 18; ++row) {
    screen.text.SetCursorPos(1, static_cast<std::uint8_t>(row));
    toolkit.writer.WriteStr("yyyy"_cp);
  }
  // SetCursorPos counts from the window's top, hence the 2 taken off: screen row 8 is window row
  // 6.
  screen.text.SetCursorPos(static_cast<std::uint8_t>(c.cursor_col),
                           static_cast<std::uint8_t>(c.cursor_row - 2));
  m.Run([&] { control.Terminate(0); });
  for (int row = 3; row <= 20; ++row) {
    // With the cursor at 1,8 clearing starts in row 8 itself; at 5,8 the line feed comes first and
    // row 8 keeps its text. At 5,20 the scroll moves the text up, but as all rows hold the same,
    // rows 3 to 19 still read "yyyy".
    const bool cleared = row >= c.first_cleared_row;
    EXPECT_EQ(ScreenRow(m.machine, row).substr(0, 4), cleared ? "    " : "yyyy") << row;
    if (cleared) {
      EXPECT_EQ(AttributeAt(m.machine, 1, row), 0x07) << row;
    }
  }
}

// At the window's bottom row the line feed scrolls, and that row is cleared.
INSTANTIATE_TEST_SUITE_P(Cursors, TerminateTest,
                         ::testing::Values(TerminateCase{1, 8, 8}, TerminateCase{5, 8, 9},
                                           TerminateCase{5, 20, 20}));

TEST_F(ProgramControlTest, FatalEndShowsTheMessageWithTheLocationOnTopOfAClearScreen) {
  BusyScreen();
  EXPECT_EQ(m.Run([&] { control.FatalAt("Etwas fehlt"_cp, "hier:12"); }), 255);
  const std::string text = testing::ScreenText(m.machine);
  EXPECT_EQ(text.substr(0, 29), "Etwas fehlt. Adresse: hier:12");
  // Row 1 ends with one newline and the 24 empty rows add one each, which makes 25 and shows that
  // nothing else is on the screen.
  EXPECT_EQ(text.substr(text.find('\n')), std::string(25, '\n'));
}

TEST_F(ProgramControlTest, ABrokenRingEndsTheProgramNamingTheFailingCheck) {
  toolkit.windows.InitWindows();
  toolkit.windows.OpenWindow(0, 0, 20, 5, "A"_cp);
  // Cuts the ring of windows. The search for 99, which the only window does not answer to, then
  // has to follow the null link.
  toolkit.windows.TopWindow->Next = nullptr;
  WindowRec* w = nullptr;
  EXPECT_EQ(m.Run([&] { toolkit.windows.FindWindow(99, w); }), 255);
  const std::string row = ScreenRow(m.machine, 1);
  EXPECT_EQ(row.substr(0, 47), "NIL-Pointer-Zugriff. Adresse: window_stack.cpp:");
  // Only a digit is asked for after the file name, so the test survives changes that move the
  // check to another line.
  EXPECT_NE(row.substr(47, 1).find_first_of("0123456789"), std::string::npos);
}

TEST(ProgramControl, FatalEndOnANarrowScreenStaysOnThePage) {
  platform::HeadlessBackend::Options options;
  options.Display = {platform::Adapter::Vga, 1, 40, 25};
  testing::TestMachine m(options);
  // Called for its effect: the screen module has to be in the exit chain before the probe, so that
  // the probe runs ahead of it.
  m.Screen();
  // The screen module's exit sets the video mode back, which blanks the
  // page: look at it before.
  std::string log;
  std::string row1;
  InstallProbe(m.machine, log, "after-screen", [&] { row1 = ScreenRow(m.machine, 1); });
  toolkit::ToolkitModule& toolkit = m.Toolkit();
  EXPECT_EQ(m.Run([&] { toolkit.control.FatalAt("Fehler"_cp, "hier:1"); }), 255);
  // The message has 23 characters and 17 blanks fill the row of 40, so nothing has run on past the
  // narrow page.
  EXPECT_EQ(row1, "Fehler. Adresse: hier:1" + std::string(17, ' '));
}

}  // namespace
}  // namespace kamrel::windows
