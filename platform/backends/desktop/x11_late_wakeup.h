// SDL wakes a waiting X11 event loop by sending a message to its own window
// over a second connection. At the end, the X server may handle the
// program's last such message only after the window is gone: a BadWindow
// error that Xlib's default handler answers by ending the process with 1.
#pragma once

namespace kamrel::platform {

// From here on, a BadWindow error of a sent event is dropped; every other X
// error goes to the handler there was. Called before SDL opens its display:
// SDL passes errors on to the handler it found, and puts that one back
// before it closes its connections, where the late error is read.
void IgnoreLateWakeups();

}  // namespace kamrel::platform
