// SDL wakes its waiting event loop with a message to its own window over a
// second connection; the X server may handle the last one after the window
// is gone. The window must still end as the program says, not with Xlib's 1.
#ifdef KAMREL_HAVE_XVFB

#include "platform/backends/desktop/x11_late_wakeup.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/missing_part.h"
#include "tests/xvfb/virtual_display.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace kamrel::platform {
namespace {

// In a child: a window of SDL's on X11, a message to it sent on a second
// connection only after SDL has closed it, read when that connection
// closes. The child's exit code.
int EndWithAMessageToTheGoneWindow(bool ignore_late_wakeups) {
  const pid_t child = fork();
  if (child == 0) {
    XSetErrorHandler(nullptr);  // Xlib's own, not the test display's quiet one
    if (ignore_late_wakeups) IgnoreLateWakeups();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) _exit(3);
    SDL_Window* window = SDL_CreateWindow("KAMREL", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info)) _exit(3);
    const Window gone = info.info.x11.window;
    Display* second = XOpenDisplay(nullptr);
    if (second == nullptr) _exit(3);
    SDL_DestroyWindow(window);
    SDL_Quit();
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = gone;
    message.xclient.format = 8;
    XSendEvent(second, gone, False, NoEventMask, &message);
    XCloseDisplay(second);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(X11LateWakeup, AMessageToTheGoneWindowDoesNotEndTheProgram) {
  const testing::VirtualDisplay display;
  if (!display.Running()) KAMREL_MISSING_PART() << "Xvfb cannot start here";
  EXPECT_EQ(EndWithAMessageToTheGoneWindow(false), 1) << "Xlib's own handler ends with 1";
  EXPECT_EQ(EndWithAMessageToTheGoneWindow(true), 0);
}

}  // namespace
}  // namespace kamrel::platform

#endif  // KAMREL_HAVE_XVFB
