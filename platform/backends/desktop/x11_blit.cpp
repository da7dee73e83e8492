#include "platform/backends/desktop/x11_blit.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

#include "platform/host/shared_library.h"

namespace kamrel::platform {

namespace {

// Xlib's functions as SDL has loaded them.
struct Xlib {
  decltype(&::XCreateGC) CreateGC = nullptr;
  decltype(&::XFreeGC) FreeGC = nullptr;
  decltype(&::XCreateImage) CreateImage = nullptr;
  decltype(&::XPutImage) PutImage = nullptr;
  decltype(&::XFlush) Flush = nullptr;
  decltype(&::XGetWindowAttributes) GetWindowAttributes = nullptr;
};

class XlibBlit final : public X11Blit {
 public:
  XlibBlit(const Xlib& xlib, Display* display, Window window, const XWindowAttributes& attributes)
      : xlib_(xlib),
        display_(display),
        window_(window),
        visual_(attributes.visual),
        depth_(attributes.depth),
        gc_(xlib.CreateGC(display, window, 0, nullptr)) {
    const int wanted = kSendBuffer;
    setsockopt(ConnectionNumber(display), SOL_SOCKET, SO_SNDBUF, &wanted, sizeof(wanted));
    socklen_t size = sizeof(send_buffer_);
    if (getsockopt(ConnectionNumber(display), SOL_SOCKET, SO_SNDBUF, &send_buffer_, &size) != 0) {
      send_buffer_ = 0;
    }
  }
  ~XlibBlit() override { xlib_.FreeGC(display_, gc_); }
  XlibBlit(const XlibBlit&) = delete;
  XlibBlit& operator=(const XlibBlit&) = delete;

  bool Show(const SDL_Surface& surface, const SDL_Rect* rects, int count) override {
    if (surface.format->BytesPerPixel != 4 || !Fits(rects, count)) return false;
    // The surface's pixels as the image SDL itself would send of them.
    XImage* image =
        xlib_.CreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                          static_cast<char*>(surface.pixels), static_cast<unsigned>(surface.w),
                          static_cast<unsigned>(surface.h), 32, surface.pitch);
    if (image == nullptr) return false;
    const bool fits = image->bits_per_pixel == 32;
    if (fits) {
      image->byte_order = SDL_BYTEORDER == SDL_BIG_ENDIAN ? MSBFirst : LSBFirst;
      for (int i = 0; i < count; ++i) {
        const int x0 = std::max(0, rects[i].x), y0 = std::max(0, rects[i].y);
        const int x1 = std::min(surface.w, rects[i].x + rects[i].w);
        const int y1 = std::min(surface.h, rects[i].y + rects[i].h);
        if (x0 >= x1 || y0 >= y1) continue;
        xlib_.PutImage(display_, window_, gc_, image, x0, y0, x0, y0,
                       static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
      }
      xlib_.Flush(display_);
    }
    image->data = nullptr;  // (the surface's)
    XDestroyImage(image);
    return fits;
  }

 private:
  // Whether the pixels fit into the connection's send buffer beside what
  // the server has not read yet: else Xlib would wait for room there, as
  // long as SDL's wait for the server (which sends no pixels).
  bool Fits(const SDL_Rect* rects, int count) const {
    int queued = 0;
    if (ioctl(ConnectionNumber(display_), SIOCOUTQ, &queued) != 0) return false;
    long bytes = 0;
    for (int i = 0; i < count; ++i) bytes += 4L * rects[i].w * rects[i].h;
    // (half: Linux counts its own bookkeeping against the buffer too, and
    // gives twice what it is asked for to make room for it)
    return bytes + queued <= send_buffer_ / 2;
  }
  // Room for a few frames of changed cells at a large scale, where the
  // system allows as much: without it, 208 KiB by default.
  static constexpr int kSendBuffer = 1 << 20;

  Xlib xlib_;
  Display* display_;
  Window window_;
  Visual* visual_;
  int depth_;
  GC gc_;
  int send_buffer_ = 0;
};

}  // namespace

std::unique_ptr<X11Blit> X11Blit::For(const SdlLibrary& sdl, SDL_Window* window) {
  SDL_SysWMinfo info{};
  SDL_VERSION(&info.version);
  if (sdl.GetWindowWMInfo == nullptr || sdl.GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  // SDL has loaded Xlib already; this finds that copy and loads nothing.
  std::string error;
  const std::unique_ptr<SharedLibrary> library = SharedLibrary::Open("libX11.so.6", error);
  Xlib xlib;
  if (!library || !library->Find(xlib.CreateGC, "XCreateGC") ||
      !library->Find(xlib.FreeGC, "XFreeGC") || !library->Find(xlib.CreateImage, "XCreateImage") ||
      !library->Find(xlib.PutImage, "XPutImage") || !library->Find(xlib.Flush, "XFlush") ||
      !library->Find(xlib.GetWindowAttributes, "XGetWindowAttributes")) {
    return nullptr;
  }
  XWindowAttributes attributes{};
  if (xlib.GetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0) {
    return nullptr;
  }
  return std::make_unique<XlibBlit>(xlib, info.info.x11.display, info.info.x11.window, attributes);
}

}  // namespace kamrel::platform
