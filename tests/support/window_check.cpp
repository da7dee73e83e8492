#include "tests/support/window_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace kamrel::testing {

namespace {

bool Covers(const windows::WindowRec& u, int col, int row) {
  return !u.Swapped && col >= u.OuterX1 && col <= u.OuterX2 && row >= u.OuterY1 && row <= u.OuterY2;
}

std::string At(const windows::WindowRec& v, int col, int row) {
  return "window " + std::to_string(v.Handle) + " cell " + std::to_string(col) + "," +
         std::to_string(row);
}

}  // namespace

std::string CheckWindowStack(const platform::Platform& machine,
                             const windows::WindowStack& windows) {
  const windows::WindowRec* top = windows.TopWindow;
  if (top == nullptr) return {};
  if (top->Swapped || top->Image == nullptr) return "the top window is not in memory";
  const int cols = machine.ScreenCols();
  const std::uint8_t* page = machine.VideoMemory();
  std::vector<const windows::WindowRec*> above;
  const windows::WindowRec* v = top;
  do {
    if (v->Next == nullptr || v->Next->Prev != v) return "the ring is broken below " + At(*v, 0, 0);
    if (v->Swapped != (v->Image == nullptr)) {
      return "window " + std::to_string(v->Handle) + " is swapped out but has an image, or not";
    }
    if (!v->Swapped) {
      for (int row = v->OuterY1; row <= v->OuterY2; ++row) {
        for (int col = v->OuterX1; col <= v->OuterX2; ++col) {
          const int i = (row - 1) * cols + col - 1;
          bool covered = false;
          for (const windows::WindowRec* u : above) covered = covered || Covers(*u, col, row);
          if (v->Mask[i] != (covered ? 1 : 0)) return "mask wrong at " + At(*v, col, row);
          if (v != top && !covered &&
              (page[i * 2] != v->Image[i * 2] || page[i * 2 + 1] != v->Image[i * 2 + 1])) {
            return "the page shows something else than the image at " + At(*v, col, row);
          }
        }
      }
    }
    above.push_back(v);
    v = v->Next;
  } while (v != top);
  return {};
}

windows::WindowRec& WindowOf(windows::WindowStack& windows, std::int16_t handle) {
  windows::WindowRec* w = nullptr;
  EXPECT_TRUE(windows.FindWindow(handle, w)) << handle;
  return *w;
}

void ShowPatternedBase(TestMachine& m) {
  m.Toolkit().windows.InitWindows();
  for (int row = 1; row <= m.machine.ScreenRows(); ++row) {
    m.Screen().text.SetCursorPos(1, static_cast<std::uint8_t>(row));
    String255 line;
    for (int col = 0; col < m.machine.ScreenCols(); ++col) {
      line.Append(static_cast<std::uint8_t>('a' + (row + col) % 26));
    }
    m.Toolkit().writer.WriteStr(line);
  }
}

}  // namespace kamrel::testing
