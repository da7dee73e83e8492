// SDL's window surface on X11 waits for the X server after every update
// (an XSync): a second wake-up for each frame shown. Where the window is an
// X window, its changed rectangles go to the server straight from the
// surface's pixels instead, which Xlib copies into its requests, so that
// nothing is waited for while they fit into the connection's buffer.
#pragma once

#include <SDL.h>

#include <memory>

#include "platform/devices/sdl/sdl_library.h"

namespace kamrel::platform {

class X11Blit {
 public:
  // Null where `window` is no X window or Xlib cannot be reached; then SDL
  // updates the window itself.
  static std::unique_ptr<X11Blit> For(const SdlLibrary& sdl, SDL_Window* window);
  virtual ~X11Blit() = default;

  // Shows `rects` of `surface`, the window's surface, in the window; false
  // when Xlib cannot take the surface as it is or the pixels would wait for
  // room on the connection (then SDL must).
  virtual bool Show(const SDL_Surface& surface, const SDL_Rect* rects, int count) = 0;
};

}  // namespace kamrel::platform
