/*
 * Puts a filter in front of Xlib's process-wide error handler and keeps the one it replaced in
 * `previous` for the errors it lets through.
 */
#include "platform/backends/desktop/x11_late_wakeup.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <memory>
#include <string>

#include "platform/host/shared_library.h"

namespace kamrel::platform {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

ErrorHandler previous = nullptr;

int DropLateWakeup(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return previous != nullptr ? previous(display, error) : 0;
}

}  // namespace

void IgnoreLateWakeups() {
  static bool installed = false;
  // A second installation would make DropLateWakeup its own `previous`, and an error it passes on
  // would then call it without end.
  if (installed) return;
  // SDL has loaded Xlib already; this finds that copy and loads nothing.
  std::string error;
  const std::unique_ptr<SharedLibrary> xlib = SharedLibrary::Open("libX11.so.6", error);
  ErrorHandler (*set_handler)(ErrorHandler) = nullptr;
  if (!xlib || !xlib->Find(set_handler, "XSetErrorHandler")) return;
  previous = set_handler(DropLateWakeup);
  installed = true;
}

}  // namespace kamrel::platform
