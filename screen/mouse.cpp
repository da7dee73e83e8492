/*
 * Keeps a mouse pointer drawn in the text screen itself and turns the driver's events into button
 * counts and moves by whole cells. Drawing saves the character and attribute under the pointer and
 * erasing puts them back, so both must happen at the same position. MouseEvent receives the
 * reports once InstallMouse has registered the handler. Code that writes to the screen brackets
 * its work with BeginScreenUpdate and EndScreenUpdate, which may nest and hold back movement
 * meanwhile.
 */
#include "screen/mouse.h"

#include <algorithm>
#include <exception>

namespace kamrel::screen {

Mouse::Mouse(platform::Platform& machine, ScreenInfo& info, const DisplayState& display,
             HotKeySwitches& switches)
    : machine_(machine), info_(info), display_(display), switches_(switches) {}

void Mouse::InitMouse() {
  MousePresent = machine_.MouseReset() ? 1 : 0;
  if (!MousePresent) return;
  const bool wide_cells = display_.VideoMode <= 1;  // the 40-column modes
  mickeys_per_column_ = wide_cells ? 16 : 8;
  pixels_per_column_ = wide_cells ? 16 : 8;
  mickeys_per_row_ = 16;
  // The range comes first because MoveMouseTo clamps to it, and it needs the pixel size set above.
  // On 80 by 25 cells the position below is column 41, row 13.
  SetMouseRange(1, 1, info_.ScreenCols, info_.ScreenRows);
  SetMousePos(static_cast<std::uint8_t>(info_.ScreenCols / 2 + 1),
              static_cast<std::uint8_t>(info_.ScreenRows / 2 + 1));
}

void Mouse::ShutdownMouse() {
  if (!MousePresent) return;
  // Has to run while MousePresent is still set, as UninstallMouse returns at once without it.
  UninstallMouse();
  MousePresent = 0;
}

void Mouse::InstallMouse() {
  if (!switches_.MouseEnabled) return;
  MousePresent = machine_.MouseReset() ? 1 : 0;
  if (!MousePresent) return;
  HandlerInstalled = 1;
  MoveMouseTo(MouseX, MouseY);
  ClearMouseMotion();
  ResetMouseButtons();
  ShowPointer();
  // Registered last, when position and counters are in order; the mask 0x1F covers the five event
  // bits MouseEvent tests.
  machine_.MouseSetEventHandler(0x1F, this);
}

void Mouse::UninstallMouse() {
  if (!MousePresent || !HandlerInstalled) return;
  // The handler goes first so that no event is counted after the resets below.
  machine_.MouseSetEventHandler(0, nullptr);
  HidePointer();
  ResetMouseButtons();
  ClearMouseMotion();
  HandlerInstalled = 0;
}

Mouse::DialogState Mouse::BeginMouseDialog(bool hide_pointer, bool no_motion) {
  DialogState state;
  state.WasOff = !HandlerInstalled;
  if (state.WasOff) InstallMouse();
  state.WasDrawn = PointerDrawn;
  if (hide_pointer) {
    HidePointer();
  } else {
    ShowPointer();
  }
  state.OldMotion = MotionReporting;
  MotionReporting = no_motion ? 0 : 1;
  return state;
}

void Mouse::EndMouseDialog(const DialogState& state) {
  if (!switches_.MouseEnabled) return;
  if (state.WasOff) {
    UninstallMouse();
  } else if (state.WasDrawn) {
    ShowPointer();
  } else {
    HidePointer();
  }
  MotionReporting = state.OldMotion ? 1 : 0;
}

bool Mouse::MouseEventPending() const {
  return (switches_.MouseEnabled && Presses[kLeft] > 0) || Releases[kLeft] > 0 ||
         Presses[kRight] > 0 || Releases[kRight] > 0 ||
         (MotionReporting && (MotionX != 0 || MotionY != 0));
}

std::uint8_t Mouse::MouseButton() {
  // A press made while the other button was down has its own count and takes precedence. The
  // counts are only read, not used up.
  LastButton = Presses[kBoth] > 0 ? 3 : Presses[kLeft] > 0 ? 1 : Presses[kRight] > 0 ? 2 : 0;
  return LastButton;
}

void Mouse::ClearMouseMotion() { MotionX = MotionY = 0; }

void Mouse::ResetMouseButtons() {
  Down = {0, 0, 0};
  Up = {1, 1, 1};
  Presses = {0, 0, 0};
  Releases = {0, 0};
}

void Mouse::WaitMouseRelease() {
  while (switches_.MouseEnabled && !Up[kBoth]) machine_.WaitForInterrupt();
}

void Mouse::FlushMouse() {
  if (!switches_.MouseEnabled) return;
  // Waiting comes before the reset, otherwise the release still to come would be counted
  // afterwards.
  WaitMouseRelease();
  ResetMouseButtons();
  ClearMouseMotion();
  LastButton = 0;
}

void Mouse::SetMouseRange(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2) {
  if (!MousePresent) return;
  min_col_ = x1;
  min_row_ = y1;
  max_col_ = x2;
  max_row_ = y2;
  // Cells become 0-based pixels: column 80 at 8 pixels is 632, row 25 is 192.
  machine_.MouseSetHorizontalRange(static_cast<std::int16_t>((x1 - 1) * pixels_per_column_),
                                   static_cast<std::int16_t>((x2 - 1) * pixels_per_column_));
  machine_.MouseSetVerticalRange(static_cast<std::int16_t>((y1 - 1) * 8),
                                 static_cast<std::int16_t>((y2 - 1) * 8));
}

void Mouse::SetMousePos(std::uint8_t x, std::uint8_t y) {
  MoveMouseTo(info_.WinLeft + x, info_.WinTop + y);
}

void Mouse::MoveMouseTo(int x, int y) {
  if (!MousePresent) return;
  const bool was_drawn = PointerDrawn;
  // The old cell must be restored before MouseX and MouseY change, since ErasePointer finds it
  // through them.
  ErasePointer();
  MouseX = static_cast<std::uint16_t>(std::clamp<int>(x, min_col_, max_col_));
  MouseY = static_cast<std::uint16_t>(std::clamp<int>(y, min_row_, max_row_));
  // The driver's pointer follows ours, so that the next report of where the
  // user points (a terminal's, absolute) moves ours exactly there, however
  // often the driver was reset meanwhile.
  machine_.MouseSetPosition(static_cast<std::int16_t>((MouseX - 1) * pixels_per_column_),
                            static_cast<std::int16_t>((MouseY - 1) * 8));
  WindowChanged();
  if (was_drawn) DrawPointer();
}

void Mouse::WindowChanged() {
  MouseWinX = static_cast<std::int16_t>(MouseX - info_.WinLeft);
  MouseWinY = static_cast<std::int16_t>(MouseY - info_.WinTop);
}

void Mouse::HidePointer() {
  // Erasing comes first because ErasePointer does nothing once PointerEnabled is 0.
  ErasePointer();
  PointerEnabled = 0;
}

void Mouse::ShowPointer() {
  PointerEnabled = 1;
  DrawPointer();
}

void Mouse::DrawPointer() {
  // The PointerDrawn test keeps a second call from saving the pointer's own attribute as the
  // cell's original.
  if (!MousePresent || !PointerEnabled || PointerDrawn || !machine_.PointerWanted()) return;
  std::uint8_t* cell = info_.Cell(MouseX - 1, MouseY - 1);
  saved_char_ = cell[0];
  saved_attr_ = cell[1];
  std::uint8_t attr;
  if (display_.ColourMode) {
    const std::uint8_t fore = saved_attr_ & 0x0F;
    // Swapping the two colours turns 0x1E into 0xE1. Equal colours would look the same after a
    // swap, so they are inverted: 0x11 becomes 0xEE.
    const std::uint8_t back = saved_attr_ >> 4;
    attr = fore == back ? static_cast<std::uint8_t>(~saved_attr_)
                        : static_cast<std::uint8_t>(fore << 4 | back);
  } else {
    attr = (saved_attr_ & 0x0F) != 0 ? 0x70 : 0x07;
  }
  cell[0] = saved_char_ == 0xB1 ? ' ' : saved_char_;
  cell[1] = attr;
  PointerDrawn = 1;
}

void Mouse::ErasePointer() {
  if (!MousePresent || !PointerEnabled || !PointerDrawn) return;
  std::uint8_t* cell = info_.Cell(MouseX - 1, MouseY - 1);
  cell[0] = saved_char_;
  cell[1] = saved_attr_;
  PointerDrawn = 0;
}

bool Mouse::PointerInWindow() const {
  return MousePresent && PointerEnabled && PointerDrawn && MouseWinX >= 1 &&
         MouseWinX <= info_.WinWidth && MouseWinY >= 1 && MouseWinY <= info_.WinHeight;
}

void Mouse::BeginScreenUpdate() {
  if (update_nesting_++ == 0) {
    movement_held_ = true;
    // A pointer outside the current window stays drawn.
    if (PointerInWindow()) ErasePointer();
  }
}

void Mouse::EndScreenUpdate() {
  if (update_nesting_ == 0 || --update_nesting_ != 0) return;
  // MoveMouseTo redraws only a pointer that was drawn, so it is brought back before the held
  // movement is taken. The hold is lifted last, which keeps an event arriving meanwhile from
  // starting a second TakeMotion.
  DrawPointer();
  TakeMotion();
  movement_held_ = false;
}

void Mouse::TakeMotion() {
  std::int16_t dx = 0;
  std::int16_t dy = 0;
  machine_.MouseReadMotion(dx, dy);
  remainder_x_ = static_cast<std::int16_t>(remainder_x_ + dx);
  remainder_y_ = static_cast<std::int16_t>(remainder_y_ + dy);
  // What does not fill a cell is carried over: at 8 mickeys per column, 13 give one column and
  // leave 5, and 4 more make 9, another column. Division rounds towards zero, so leftward motion
  // works alike with negative remainders.
  const int cells_x = remainder_x_ / mickeys_per_column_;
  const int cells_y = remainder_y_ / mickeys_per_row_;
  remainder_x_ = static_cast<std::int16_t>(remainder_x_ % mickeys_per_column_);
  remainder_y_ = static_cast<std::int16_t>(remainder_y_ % mickeys_per_row_);
  MotionX = static_cast<std::int16_t>(MotionX + cells_x);
  MotionY = static_cast<std::int16_t>(MotionY + cells_y);
  if (cells_x != 0 || cells_y != 0) MoveMouseTo(MouseX + cells_x, MouseY + cells_y);
}

void Mouse::MouseEvent(std::uint16_t events) {
  if ((events & 0x01) && !movement_held_) TakeMotion();
  if (events & 0x02) {
    Down[kLeft] = 1;
    Up[kLeft] = 0;
    Up[kBoth] = 0;
    // A left press while the right button is held counts as both buttons, not as a left press.
    ++Presses[Down[kRight] ? kBoth : kLeft];
  }
  if (events & 0x04) {
    Up[kLeft] = 1;
    Down[kLeft] = 0;
    Down[kBoth] = 0;
    // Both buttons count as up only when the other one is up too; WaitMouseRelease waits for this.
    Up[kBoth] = Up[kRight];
    ++Releases[kLeft];
  }
  if (events & 0x08) {
    Down[kRight] = 1;
    Up[kRight] = 0;
    Up[kBoth] = 0;
    ++Presses[Down[kLeft] ? kBoth : kRight];
  }
  if (events & 0x10) {
    Up[kRight] = 1;
    Down[kRight] = 0;
    Down[kBoth] = 0;
    Up[kBoth] = Up[kLeft];
    ++Releases[kRight];
  }
  // The first event where the user has a pointer of their own brings ours out.
  if (!movement_held_) DrawPointer();
}

MouseDialog::MouseDialog(Mouse& mouse, bool hide_pointer, bool no_motion)
    : mouse_(mouse),
      state_(mouse.BeginMouseDialog(hide_pointer, no_motion)),
      exceptions_at_start_(std::uncaught_exceptions()) {}

MouseDialog::~MouseDialog() {
  // Comparing counts instead of testing for zero lets a dialog opened during another unwinding
  // still end normally. When an exception leaves this dialog's own scope, the mouse state is not
  // put back.
  if (std::uncaught_exceptions() > exceptions_at_start_) return;
  mouse_.EndMouseDialog(state_);
}

}  // namespace kamrel::screen
