// The text-mode mouse: the driver's raw movement turned into cells, a
// pointer of our own drawn by changing one cell's attribute, and counts of
// button presses and releases. Without a driver every operation does
// nothing and no event is ever pending.
#pragma once

#include <array>
#include <cstdint>

#include "platform/machine/platform.h"
#include "screen/screen_info.h"

namespace kamrel::screen {

class Mouse final : public platform::MouseEventHandler {
 public:
  enum Group : std::uint8_t { kLeft = 0, kRight = 1, kBoth = 2 };

  Mouse(platform::Platform& machine, ScreenInfo& info, const DisplayState& display,
        HotKeySwitches& switches);

  // ---- Life cycle ----
  void InitMouse();
  void ShutdownMouse();
  bool MouseDriverPresent() const { return MousePresent; }
  void InstallMouse();
  void UninstallMouse();
  // What a dialog found when it took the mouse, for its end to put back.
  struct DialogState {
    bool WasOff = false;
    bool WasDrawn = false;
    bool OldMotion = false;
  };
  DialogState BeginMouseDialog(bool hide_pointer, bool no_motion);
  void EndMouseDialog(const DialogState& state);

  // ---- Events ----
  bool MouseEventPending() const;
  // 3 both buttons, 1 left, 2 right, 0 none pressed (counts stay).
  std::uint8_t MouseButton();
  bool ButtonDown() const { return Down[kLeft] || Down[kRight]; }
  void ClearMouseMotion();
  void ResetMouseButtons();
  void WaitMouseRelease();
  void FlushMouse();

  // ---- Position and pointer ----
  void SetMouseRange(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2);
  void SetMousePos(std::uint8_t x, std::uint8_t y);  // window-relative
  void MoveMouseTo(int x, int y);                    // 1-based screen cell
  void HidePointer();
  void ShowPointer();
  void DrawPointer();
  void ErasePointer();
  bool PointerInWindow() const;
  // Brackets a block write into the page: the pointer is taken off the
  // window while it runs and movement is held until the end.
  void BeginScreenUpdate();
  void EndScreenUpdate();
  // The window changed: the window-relative position follows.
  void WindowChanged();

  // ---- The driver's event routine ----
  void MouseEvent(std::uint16_t events) override;

  std::uint8_t MousePresent = 0;
  std::uint8_t HandlerInstalled = 0;
  std::uint8_t PointerEnabled = 0;
  std::uint8_t PointerDrawn = 0;
  std::uint8_t MotionReporting = 0;
  std::uint16_t MouseX = 1;
  std::uint16_t MouseY = 1;
  std::int16_t MouseWinX = 1;
  std::int16_t MouseWinY = 1;
  std::int16_t MotionX = 0;
  std::int16_t MotionY = 0;
  std::array<std::uint8_t, 3> Down{0, 0, 0};
  std::array<std::uint8_t, 3> Up{1, 1, 1};
  std::array<std::uint16_t, 3> Presses{0, 0, 0};
  std::array<std::uint16_t, 2> Releases{0, 0};
  std::uint8_t LastButton = 0;

 private:
  void TakeMotion();

  platform::Platform& machine_;
  ScreenInfo& info_;
  const DisplayState& display_;
  HotKeySwitches& switches_;
  std::uint16_t min_col_ = 1, min_row_ = 1, max_col_ = 80, max_row_ = 25;
  std::int16_t remainder_x_ = 0, remainder_y_ = 0;
  std::int16_t mickeys_per_column_ = 8;
  std::int16_t mickeys_per_row_ = 16;
  std::int16_t pixels_per_column_ = 8;
  std::uint8_t saved_char_ = ' ';
  std::uint8_t saved_attr_ = 0x07;
  std::uint8_t update_nesting_ = 0;
  bool movement_held_ = false;
};

// Holds the mouse on for one dialog, whatever the switch says, and puts it
// back as it was when the dialog ends. A dialog left because the program
// ends leaves the mouse to the exit procedures.
class MouseDialog {
 public:
  MouseDialog(Mouse& mouse, bool hide_pointer, bool no_motion);
  ~MouseDialog();
  MouseDialog(const MouseDialog&) = delete;
  MouseDialog& operator=(const MouseDialog&) = delete;

 private:
  Mouse& mouse_;
  Mouse::DialogState state_;
  int exceptions_at_start_;
};

}  // namespace kamrel::screen
