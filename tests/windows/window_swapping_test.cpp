/*
 * Drives a stack of overlapping text windows into a heap too small for another saved image, so
 * that a window's image goes out to a swap file and comes back when the window is selected. Most
 * tests open the patterned base and some windows, squeeze the free heap through HeapReserve and
 * then open one window more. The outcome is read from three sides that must agree: the Swapped
 * flags in the records, the files in the scratch directory and the bytes of the screen page. The
 * base has to come before the squeeze, because the size of a record is measured on it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"
#include "tests/support/window_check.h"
#include "windows/window_stack.h"

namespace kamrel::windows {
namespace {

using namespace kamrel::literals;
using platform::FileFault;
using testing::ExpectGolden;
using testing::ScreenDump;
using testing::WindowOf;

struct WindowSwappingTest : ::testing::Test {
  WindowSwappingTest() : m({}, testing::ContextIn(dir)) {}

  // A base window whose every row shows something else.
  void BaseWithPattern() {
    testing::ShowPatternedBase(m);
    // With the base as the one open window, the memory in use less one image is the size of a
    // record. RoomForRecordsOnly counts with this value, so the base must be opened first.
    record_bytes = windows.WindowMemUsed - windows.ImageSize;
  }

  // Passes on the handle of OpenWindow. Text is written only for a positive handle, so a refused
  // window writes nothing.
  std::int16_t Open(std::uint8_t x, std::uint8_t y, std::uint8_t w, std::uint8_t h,
                    std::string_view title) {
    const std::int16_t handle = windows.OpenWindow(x, y, w, h, title);
    if (handle > 0) writer.WriteStr(String255("Inhalt von "_cp).Append(title));
    return handle;
  }

  // From now on the heap has room for records but for no image more.
  void RoomForRecordsOnly() {
    // The reserve is taken from the heap as it is now: with 100000 bytes free and records of 50,
    // it becomes 99800 and four records still fit. Windows opened or closed later change that
    // room, so call this directly before the step under test.
    windows.HeapReserve = m.machine.Heap().MemAvail() - 4 * record_bytes;
  }

  struct ThreeWindows {
    std::int16_t a, b, c;
  };
  // A, B and C overlapping on the patterned base, and room left for the
  // records only: the next window's image must push one of theirs out.
  ThreeWindows ThreeWindowsWithRoomForRecordsOnly() {
    BaseWithPattern();
    // A braced list is evaluated from left to right, so A is opened first and C last. The tests
    // count on this order, since A is the first to be swapped out and B the next.
    const ThreeWindows opened{Open(5, 4, 30, 8, "A"), Open(25, 8, 30, 8, "B"),
                              Open(50, 14, 25, 8, "C")};
    RoomForRecordsOnly();
    return opened;
  }

  // The records form a ring through Next. Testing at the end of the loop counts the top window too
  // and stops after one step when the ring holds a single window; TopWindow must not be null.
  int SwappedWindows() {
    int n = 0;
    const WindowRec* w = windows.TopWindow;
    do {
      n += w->Swapped ? 1 : 0;
      w = w->Next;
    } while (w != windows.TopWindow);
    return n;
  }

  // Must stay above m, whose context is built from it. Destruction runs the other way round, so
  // the directory still exists while the machine shuts down.
  testing::ScratchDir dir;
  testing::TestMachine m;
  // The references point into m's toolkit and therefore have to be declared after m.
  TextWriter& writer = m.Toolkit().writer;
  WindowStack& windows = m.Toolkit().windows;
  CheckedFiles& files = m.Toolkit().files;
  std::int32_t record_bytes = 0;
};

// A run killed while windows were out leaves their swap files behind; the
// next start removes them, and nothing else.
TEST_F(WindowSwappingTest, TheStartRemovesTheSwapFilesOfAKilledRun) {
  // The last two names are near misses that must survive: one has the prefix but no extension, the
  // other the stem of a swap file with a different extension.
  for (const char* name : {"KAM0A1B2.TMP", "KAMZZZZZ.TMP", "KAMINHOLZ", "KAM0A1B2.TXT"}) {
    dir.Put(name, "Fensterbild");
    std::filesystem::last_write_time(
        dir.Path() / name, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  }
  windows.InitWindows();
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"KAM0A1B2.TXT", "KAMINHOLZ"}));
}

TEST_F(WindowSwappingTest, ASwappedOutWindowLeavesItsAreaAndComesBackWhole) {
  const std::int16_t a = ThreeWindowsWithRoomForRecordsOnly().a;
  // Taken before D opens, while A still has its image in memory, to compare with A's cells after
  // the trip through the file.
  const std::vector<std::uint8_t> a_on_screen = testing::PageBytes(m.machine);
  // D touches none of the three windows, so only its need for memory can push A out.
  const std::int16_t d = Open(60, 2, 15, 3, "D");
  ASSERT_GT(d, 0);
  EXPECT_TRUE(WindowOf(windows, a).Swapped);
  EXPECT_EQ(WindowOf(windows, a).Image, nullptr);
  EXPECT_EQ(dir.Files(),
            std::vector<std::string>{std::string(WindowOf(windows, a).SwapName.View())});
  EXPECT_EQ(testing::CheckWindowStack(m.machine, windows), "");
  ExpectGolden("window_swapped_out", ScreenDump(m.machine, true));

  ASSERT_TRUE(windows.SelectWindow(a));
  EXPECT_FALSE(WindowOf(windows, a).Swapped);
  EXPECT_EQ(SwappedWindows(), 1);     // B made room for it
  EXPECT_EQ(dir.Files().size(), 1u);  // A's file was read back and deleted, B's is new
  EXPECT_EQ(testing::CheckWindowStack(m.machine, windows), "");
  ExpectGolden("window_swapped_back", ScreenDump(m.machine, true));
  // A's own cells came back as they were; those B and C hid show what hid them.
  const WindowRec& wa = WindowOf(windows, a);
  const std::vector<std::uint8_t> page = testing::PageBytes(m.machine);
  // Only row Y1 is compared, since A starts at row 4 and B and C begin lower, at rows 8 and 14.
  // Coordinates count from 1 and a cell takes two bytes, so column 5 of row 4 is at (3 * 80 + 4) *
  // 2 = 488; the second byte of each cell is not compared.
  for (int col = wa.X1; col <= wa.X2; ++col) {
    const std::size_t i = static_cast<std::size_t>(((wa.Y1 - 1) * 80 + col - 1) * 2);
    EXPECT_EQ(page[i], a_on_screen[i]) << col;
  }
}

TEST_F(WindowSwappingTest, ClosingDisposingAndEndingDeleteTheSwapFiles) {
  // Not const, because CloseWindow sets the handle passed to it to -1.
  auto [a, b, c] = ThreeWindowsWithRoomForRecordsOnly();
  Open(60, 2, 15, 3, "D");
  ASSERT_TRUE(WindowOf(windows, a).Swapped);
  windows.CloseWindow(a);
  EXPECT_EQ(a, -1);
  EXPECT_TRUE(dir.Files().empty());
  EXPECT_EQ(testing::CheckWindowStack(m.machine, windows), "");

  // A had no image in memory when it was closed, so closing it made no room for one. E must push
  // out another window, and now that is B.
  Open(60, 20, 15, 3, "E");
  ASSERT_TRUE(WindowOf(windows, b).Swapped);
  ASSERT_EQ(dir.Files().size(), 1u);
  windows.DisposeWindows();
  EXPECT_TRUE(dir.Files().empty());
}

TEST_F(WindowSwappingTest, AClosedSwappedOutWindowLeavesNothingForDisposeToDelete) {
  std::int16_t a = ThreeWindowsWithRoomForRecordsOnly().a;
  Open(60, 2, 15, 3, "D");
  ASSERT_TRUE(WindowOf(windows, a).Swapped);
  windows.CloseWindow(a);
  // A second delete of A's file would fail and ask, in dialog mode, with no key to answer.
  windows.DisposeWindows();
  EXPECT_TRUE(dir.Files().empty());
  // A dialog waiting for a key would have moved the clock on; zero shows that none came up.
  EXPECT_EQ(m.backend.NowMs(), 0);
}

TEST_F(WindowSwappingTest, EveryWayOutOfTheProgramLeavesNoSwapFile) {
  for (int way = 0; way < 3; ++way) {
    testing::ScratchDir run_dir;
    {
      // Lives in an inner block, so that the machine is destroyed before the directory is looked
      // at for the last time.
      testing::TestMachine run({}, testing::ContextIn(run_dir));
      WindowStack& stack = run.Toolkit().windows;
      stack.InitWindows();
      const std::int32_t record = stack.WindowMemUsed - stack.ImageSize;
      for (int i = 0; i < 3; ++i)
        stack.OpenWindow(static_cast<std::uint8_t>(5 + 10 * i), 5, 20, 5, "W");
      stack.HeapReserve = run.machine.Heap().MemAvail() - 4 * record;
      stack.OpenWindow(50, 15, 20, 5, "X");
      ASSERT_EQ(run_dir.Files().size(), 1u);
      if (way == 0) {
        EXPECT_EQ(run.Run([&] { run.machine.Halt(0); }), 0);  // through the exit procedures
      } else if (way == 1) {
        EXPECT_EQ(run.Run([&] { run.Toolkit().control.AbortProgram("KAMREL"); }), 255);
      }
      // way 2: the objects simply go, as when an exception unwinds the program
      if (way < 2) {
        // The first two ways must have deleted the file while the machine still exists. Way 2 has
        // run no program end, so only the check after the block applies to it.
        EXPECT_TRUE(run_dir.Files().empty()) << way;
      }
    }
    EXPECT_TRUE(run_dir.Files().empty()) << way;
  }
}

TEST_F(WindowSwappingTest, WithSwappingOffOrNothingToSwapAWindowIsRefused) {
  BaseWithPattern();
  Open(5, 4, 30, 8, "A");
  RoomForRecordsOnly();
  std::vector<std::uint8_t> before = testing::PageBytes(m.machine);
  EXPECT_EQ(windows.OpenWindow(0, 0, 10, 3, "B"), -1);  // only the base and the top
  EXPECT_TRUE(testing::PageBytes(m.machine) == before);
  // Lowers the reserve so that B and C open with their images in memory. Now there are windows
  // that could be swapped out, and SwapEnabled alone decides that D is refused.
  windows.HeapReserve = 8196;
  Open(25, 8, 30, 8, "B");
  Open(50, 14, 25, 8, "C");
  RoomForRecordsOnly();
  windows.SwapEnabled = false;
  before = testing::PageBytes(m.machine);
  EXPECT_EQ(windows.OpenWindow(0, 0, 10, 3, "D"), -1);
  EXPECT_TRUE(testing::PageBytes(m.machine) == before);
  EXPECT_TRUE(dir.Files().empty());
  EXPECT_EQ(SwappedWindows(), 0);
}

TEST_F(WindowSwappingTest, AFailedSwapFileIsDeletedAndTheWindowStaysInMemory) {
  const std::int16_t a = ThreeWindowsWithRoomForRecordsOnly().a;
  files.ReportMode = kReportSilent;
  m.machine.Files().InjectFault({"", FileFault::DiskFull, 1000});
  const std::vector<std::uint8_t> before = testing::PageBytes(m.machine);
  EXPECT_EQ(windows.OpenWindow(60, 2, 15, 3, "D"), -1);
  EXPECT_TRUE(dir.Files().empty());
  EXPECT_FALSE(WindowOf(windows, a).Swapped);
  // The image may be given up only once the file holds all of it, so after a failed write A is
  // still complete in memory.
  EXPECT_NE(WindowOf(windows, a).Image, nullptr);
  EXPECT_TRUE(testing::PageBytes(m.machine) == before);
  EXPECT_EQ(files.ExtError.Code, platform::dos_error::kDiskFull);
  EXPECT_EQ(m.machine.Files().OpenHandles(), 0u);
}

TEST_F(WindowSwappingTest, ARetryDialogAboutASwapFileMakesRoomByAnotherWindow) {
  const auto [a, b, c] = ThreeWindowsWithRoomForRecordsOnly();
  // A's swap file cannot be made once; the dialog saying so needs room itself.
  m.machine.Files().InjectFault({"", FileFault::AccessDenied, 0, 1});
  std::string shown;
  // Both events must be scheduled before Open, which does not return until the dialog is answered.
  // The screen is read at 500, ahead of the key at 600, because the answer takes the dialog away.
  m.backend.At(500, [&](platform::Platform&) { shown = testing::ScreenText(m.machine); });
  m.backend.Char(600, 'j');
  const std::int16_t d = Open(60, 2, 15, 3, "D");
  EXPECT_NE(shown.find(" Fehler beim Öffnen von \"./\" "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Zugriff verweigert"), std::string::npos);
  EXPECT_GT(d, 0);
  EXPECT_TRUE(WindowOf(windows, a).Swapped);
  EXPECT_TRUE(WindowOf(windows, b).Swapped);  // for the dialog
  EXPECT_EQ(dir.Files().size(), 2u);
  EXPECT_EQ(testing::CheckWindowStack(m.machine, windows), "");
}

TEST_F(WindowSwappingTest, ASwapFileThatCannotBeReadShowsTheWindowAnywayAndGoes) {
  const std::int16_t a = ThreeWindowsWithRoomForRecordsOnly().a;
  Open(60, 2, 15, 3, "D");
  ASSERT_TRUE(WindowOf(windows, a).Swapped);
  files.ReportMode = kReportSilent;
  // The fault names A's own file, taken from its record while it is still swapped out, so the file
  // written for the window that makes room is not affected.
  m.machine.Files().InjectFault(
      {std::string(WindowOf(windows, a).SwapName.View()), FileFault::ShortRead, 10});
  ASSERT_TRUE(windows.SelectWindow(a));
  EXPECT_EQ(files.ExtError.Code, platform::dos_error::kReadFault);
  EXPECT_FALSE(WindowOf(windows, a).Swapped);
  EXPECT_EQ(windows.TopWindow, &WindowOf(windows, a));
  EXPECT_EQ(dir.Files().size(), 1u);  // the one that made room; A's unreadable file is gone
  EXPECT_EQ(testing::CheckWindowStack(m.machine, windows), "");
}

// The budget: many random steps with room for few images, so that windows
// go out to files and come back all the time.
TEST_F(WindowSwappingTest, RandomStepsUnderATightBudgetKeepTheStackRightAndLeaveNoFile) {
  BaseWithPattern();
  const std::vector<std::uint8_t> base = testing::PageBytes(m.machine);
  // Leaves room for three more windows with their images; beyond that, images have to go out to
  // files.
  windows.HeapReserve = m.machine.Heap().MemAvail() - 3 * (record_bytes + windows.ImageSize);
  // The fixed seed gives the same numbers in each run, so a step reported as failing can be
  // reached again with the same build.
  std::mt19937 random(1993);
  const auto draw = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::int16_t> open;
  int swapped_out = 0, brought_back = 0;
  for (int step = 0; step < 400; ++step) {
    const int action = draw(3);
    // With fewer than two windows open the step opens one whatever was drawn. This also keeps
    // draw(0), a division by zero, out of the branches below.
    if (action == 0 || open.size() < 2) {
      const std::int16_t h = windows.OpenWindowStyled(
          static_cast<std::uint8_t>(draw(80)), static_cast<std::uint8_t>(draw(25)),
          static_cast<std::uint8_t>(1 + draw(50)), static_cast<std::uint8_t>(1 + draw(15)), '.', 0,
          screen::kDefaultColourSet, kDefaultFrameAttrs, kDefaultTitleAttrs,
          draw(2) == 0 ? kDefaultFrame : "", draw(2) == 0 ? "Titel"_cp : "");
      if (h > 0) {
        open.push_back(h);
        writer.WriteStr("Inhalt des Fensters"_cp);
      }
    } else if (action == 1) {
      const std::int16_t h = open[static_cast<std::size_t>(draw(static_cast<int>(open.size())))];
      // Must be read before SelectWindow, which clears the flag when it brings the image back.
      const bool was_swapped = WindowOf(windows, h).Swapped;
      if (windows.SelectWindow(h)) {
        brought_back += was_swapped ? 1 : 0;
        writer.WriteStr("mehr"_cp);
      }
    } else {
      const std::size_t i = static_cast<std::size_t>(draw(static_cast<int>(open.size())));
      windows.CloseWindow(open[i]);
      // A negative handle means that the window was closed; otherwise it stays in the list and is
      // tried again later.
      if (open[i] < 0) open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ASSERT_EQ(testing::CheckWindowStack(m.machine, windows), "") << "step " << step;
    const int swapped = SwappedWindows();
    ASSERT_EQ(dir.Files().size(), static_cast<std::size_t>(swapped)) << "step " << step;
    swapped_out = std::max(swapped_out, swapped);
  }
  // These two guard the test itself: if the budget were too wide, the checks above would pass
  // without any swapping. At least two windows must have been out at once and eleven brought back
  // by selection.
  EXPECT_GT(swapped_out, 1);
  EXPECT_GT(brought_back, 10);
  while (!open.empty()) {
    windows.CloseWindow(open.back());
    ASSERT_LT(open.back(), 0);
    open.pop_back();
  }
  // With the windows gone the page must equal the base byte for byte, so no cell was lost on the
  // way through a file.
  EXPECT_TRUE(testing::PageBytes(m.machine) == base);
  EXPECT_TRUE(dir.Files().empty());
  EXPECT_EQ(m.machine.Files().OpenHandles(), 0u);
}

}  // namespace
}  // namespace kamrel::windows
