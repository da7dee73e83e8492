#include "platform/backends/desktop/window_backend.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/backends/desktop/x11_blit.h"
#include "platform/backends/desktop/x11_late_wakeup.h"
#include "platform/devices/audio/speaker_audio.h"
#include "platform/devices/vga_palette.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/page_text.h"

namespace kamrel::platform {

namespace {

constexpr int kPageWidth = PageRaster::kPageWidth;
constexpr int kPageHeight = PageRaster::kPageHeight;
// A display that tells no rate of its own.
constexpr std::int64_t kFrameNs = 16'666'667;

// Division that rounds towards minus infinity, for pixels left of the page.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The largest whole zoom at which the page fits the desktop.
int FittingScale(const SdlLibrary& sdl) {
  SDL_Rect usable{};
  if (sdl.GetDisplayUsableBounds(0, &usable) != 0) return 1;
  return std::max(1, std::min(usable.w / kPageWidth, usable.h / kPageHeight));
}

bool OnX11(const SdlLibrary& sdl) {
  const char* driver = sdl.GetCurrentVideoDriver();
  return driver != nullptr && std::string_view(driver) == "x11";
}

bool Set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Where libwayland could find a compositor: without any of these it
// refuses, and says so on stderr.
bool WaylandReachable() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return Set("WAYLAND_SOCKET") || (display != nullptr && display[0] == '/') ||
         Set("XDG_RUNTIME_DIR");
}

// SDL's drivers for a display somebody sees, in SDL's order, for its
// video-driver hint. Left to itself, SDL falls back to a screen of its own
// in memory (offscreen, dummy), on which the program would play unseen.
std::string SeenDrivers(const SdlLibrary& sdl) {
  std::string drivers;
  for (int i = 0; i < sdl.GetNumVideoDrivers(); ++i) {
    const char* name = sdl.GetVideoDriver(i);
    if (name == nullptr) continue;
    const std::string_view driver(name);
    if (driver == "offscreen" || driver == "dummy") continue;
    if (driver == "wayland" && !WaylandReachable()) continue;
    if (!drivers.empty()) drivers += ',';
    drivers += driver;
  }
  return drivers;
}

std::string NoDisplay() {
  const char* x = std::getenv("DISPLAY");
  const std::string which =
      x != nullptr && *x != '\0' ? std::string("DISPLAY=") + x : std::string("DISPLAY ist leer");
  return "kamrel: kein Fenster möglich: keine Anzeige zu öffnen, weder X (" + which +
         ") noch Wayland noch die Konsole";
}

}  // namespace

std::unique_ptr<WindowBackend> WindowBackend::Open(const VgaFont& font,
                                                   const WindowOptions& options,
                                                   std::string& error) {
  std::shared_ptr<const SdlLibrary> loaded = LoadSdl(error);
  if (!loaded) {
    error = "kamrel: kein Fenster ohne SDL2 (" + error + ")";
    return nullptr;
  }
  const SdlLibrary& sdl = *loaded;
  std::unique_ptr<WindowBackend> backend(new WindowBackend(font, std::move(loaded)));
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  backend->signal_event_ = sdl.RegisterEvents(2);
  backend->readable_event_ = backend->signal_event_ + 1;
  if (!backend->signals_.Start(sdl, backend->signal_event_, error)) return nullptr;
  if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != '\0') {
    IgnoreLateWakeups();
  }
  // SDL_VIDEODRIVER chooses for itself, the stand-ins included.
  const bool chosen = Set("SDL_VIDEODRIVER");
  const std::string drivers = chosen ? "" : SeenDrivers(sdl);
  if (!chosen && drivers.empty()) {
    error = NoDisplay();
    return nullptr;
  }
  if (!chosen) sdl.SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error =
        chosen ? std::string("kamrel: kein Fenster möglich (") + sdl.GetError() + ")" : NoDisplay();
    return nullptr;
  }
  // X's own shared-memory images, not a probe of OpenGL (slow to start, a
  // pool of threads, and a whole texture for each changed cell).
  if (OnX11(sdl)) {
    sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  const int scale = options.Scale > 0 ? options.Scale : FittingScale(sdl);
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
  if (options.FullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  backend->full_screen_ = options.FullScreen;
  backend->window_ = sdl.CreateWindow("KAMREL", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      kPageWidth * scale, kPageHeight * scale, flags);
  if (backend->window_ == nullptr) {
    error = std::string("kamrel: kein Fenster möglich (") + sdl.GetError() + ")";
    return nullptr;
  }
  sdl.SetWindowMinimumSize(backend->window_, kPageWidth, kPageHeight);
  backend->x11_ = X11Blit::For(sdl, backend->window_);
  SDL_DisplayMode mode{};
  if (sdl.GetDesktopDisplayMode(sdl.GetWindowDisplayIndex(backend->window_), &mode) == 0 &&
      mode.refresh_rate > 0) {
    backend->presenter_.SetFrameNs(1'000'000'000 / mode.refresh_rate);
  }
  // The program draws its own mouse pointer into the page.
  sdl.ShowCursor(SDL_DISABLE);
  sdl.StartTextInput();
  // The sound device opens meanwhile, off the way to the first page.
  backend->speaker_ = OpenSpeaker(options.Audio);
  return backend;
}

WindowBackend::WindowBackend(const VgaFont& font, std::shared_ptr<const SdlLibrary> sdl)
    : sdl_(std::move(sdl)), font_(font), presenter_(font_, *this, kFrameNs) {}

void WindowBackend::Attach(Platform& platform) {
  platform_ = &platform;
  presenter_.Attach(platform);
  // A crash must not leave the run's swap files behind.
  signals_.SetTemporaryFiles(&platform.Files().Temporaries());
}

void WindowBackend::Detach() { signals_.SetTemporaryFiles(nullptr); }

WindowBackend::~WindowBackend() {
  watch_.Stop();
  signals_.Stop();
  x11_.reset();
  if (window_ != nullptr) sdl_->DestroyWindow(window_);
  if (speaker_) speaker_->Tone(0);
  speaker_.reset();
  sdl_->QuitSubSystem(SDL_INIT_VIDEO);
  if (sdl_->WasInit(0) == 0) sdl_->Quit();
}

// ---- Time ----

std::int64_t WindowBackend::NowNs() { return presenter_.NowNs(); }

CivilTime WindowBackend::LocalTime(std::int64_t now_ns) { return HostLocalTime(NowNs() - now_ns); }

void WindowBackend::PauseClock() {
  if (presenter_.StopClock()) speaker_->Tone(0);
}

void WindowBackend::ResumeClock() {
  if (presenter_.StartClock() && hz_ != 0) speaker_->Tone(hz_);
}

// ---- Input ----

bool WindowBackend::Service(bool look) {
  bool delivered = false;
  SDL_Event event;
  if (look) {
    while (sdl_->PollEvent(&event)) delivered |= Handle(event);
  } else {
    while (sdl_->PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      delivered |= Handle(event);
    }
  }
  keys_.Flush(typed_);
  return DeliverKeys() || delivered;
}

bool WindowBackend::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: EndProgram(0); return false;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: EndProgram(0); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
          if (shown_) Draw(nullptr);
          break;
        case SDL_WINDOWEVENT_MINIMIZED: PauseClock(); break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: ResumeClock(); break;
        default: break;
      }
      return false;
    case SDL_KEYDOWN:
      if (!keys_.KeyDown(event.key.keysym, typed_)) ToggleFullScreen();
      return false;
    case SDL_TEXTINPUT: keys_.Text(event.text.text, typed_); return false;
    case SDL_MOUSEMOTION:
      if (platform_ == nullptr) return false;
      DeliverPointer(event.motion.x, event.motion.y);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (platform_ == nullptr) return false;
      if (event.button.button != SDL_BUTTON_LEFT && event.button.button != SDL_BUTTON_RIGHT) {
        return false;
      }
      DeliverPointer(event.button.x, event.button.y);
      platform_->Deliver(MachineInput::MouseButton(event.button.button == SDL_BUTTON_RIGHT,
                                                   event.type == SDL_MOUSEBUTTONDOWN));
      return true;
    default: break;
  }
  if (event.type == signal_event_) return HandleSignals(signals_.TakePending());
  if (event.type == readable_event_) readable_ = true;
  return false;
}

bool WindowBackend::WakeOnReadable(int fd) {
  watch_.Stop();
  if (fd < 0) return true;
  std::string error;
  return watch_.Start(*sdl_, fd, readable_event_, error);
}

bool WindowBackend::HandleSignals(unsigned pending) {
  if ((pending & WindowSignals::kContinue) && platform_ != nullptr) platform_->ResyncTimer();
  if (pending & WindowSignals::kTerminate) EndProgram(SIGTERM);
  if (pending & WindowSignals::kHangUp) EndProgram(SIGHUP);
  if ((pending & WindowSignals::kInterrupt) && platform_ != nullptr) {
    platform_->Deliver(MachineInput::Break());
    return true;
  }
  return false;
}

bool WindowBackend::DeliverKeys() {
  if (typed_.empty()) return false;
  // Taken out first: a delivery may end the program, which polls again.
  std::vector<MachineInput> keys;
  keys.swap(typed_);
  if (platform_ == nullptr) return false;
  for (const MachineInput& key : keys) platform_->Deliver(key);
  return true;
}

void WindowBackend::DeliverPointer(int x, int y) {
  const ScreenFrame page = platform_->Frame();
  const int col = FloorDiv(x - left_, PageRaster::kCellWidth * scale_);
  const int row = FloorDiv(y - top_, PageRaster::kCellHeight * scale_);
  platform_->Deliver(
      MachineInput::MouseAt(std::clamp(col, 0, page.Cols - 1), std::clamp(row, 0, page.Rows - 1)));
}

void WindowBackend::EndProgram(int signal) {
  // A second close while the exit procedures run changes nothing.
  if (ending_ || platform_ == nullptr) return;
  ending_ = true;
  ending_signal_ = signal;
  platform_->DeliverEndRequest();
}

void WindowBackend::ToggleFullScreen() {
  full_screen_ = !full_screen_;
  sdl_->SetWindowFullscreen(window_, full_screen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (shown_) Draw(nullptr);
}

// ---- Waiting ----

void WindowBackend::Wait(std::int64_t deadline_ns, bool timed) {
  // The layer that watches a descriptor has read it before it waits.
  readable_ = false;
  watch_.Rearm();
  presenter_.Wait(deadline_ns, timed);
}

bool WindowBackend::TakeInput(bool look) {
  return Service(look) || std::exchange(readable_, false);
}

bool WindowBackend::Sleep(std::int64_t raw_ns, bool /*exact*/) {
  SDL_Event event;
  bool got = false;
  if (raw_ns == Platform::kNever) {
    got = sdl_->WaitEvent(&event) != 0;
  } else {
    // Whole milliseconds, rounded up: a wake a little late, never a spin.
    const std::int64_t ms =
        std::max<std::int64_t>(0, (raw_ns - HostMonotonicNs() + 999'999) / 1'000'000);
    got = sdl_->WaitEventTimeout(&event, static_cast<int>(std::min<std::int64_t>(ms, 1 << 30)));
  }
  if (!got) return std::exchange(readable_, false);
  const bool delivered = Handle(event);
  return Service() || delivered || std::exchange(readable_, false);
}

void WindowBackend::Poll() { presenter_.Poll(); }

// ---- Drawing ----

void WindowBackend::Present(const ScreenFrame&) { presenter_.Present(); }

void WindowBackend::Painted(const PageRaster&, const ScreenFrame&, BlinkPhase,
                            const std::vector<PageRaster::Run>& runs) {
  if (runs.empty()) return;
  if (!shown_) {
    shown_ = true;
    sdl_->ShowWindow(window_);
    Draw(nullptr);
    return;
  }
  Draw(&runs);
}

void WindowBackend::Draw(const std::vector<PageRaster::Run>* runs) {
  SDL_Surface* surface = sdl_->GetWindowSurface(window_);
  const PageRaster& raster = presenter_.Raster();
  const int page_w = raster.Width(), page_h = raster.Height();
  if (surface == nullptr || page_w == 0) return;
  if (surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_) runs = nullptr;
  if (runs == nullptr) {
    surface_ = surface;
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    scale_ = std::max(1, std::min(surface->w / page_w, surface->h / page_h));
    left_ = (surface->w - page_w * scale_) / 2;
    top_ = (surface->h - page_h * scale_) / 2;
    for (int i = 0; i < 16; ++i) {
      const Rgb& c = kVgaPalette[i];
      colours_[i] = sdl_->MapRGB(surface->format, c.R, c.G, c.B);
    }
    sdl_->FillRect(surface, nullptr, colours_[0]);
  }
  if (SDL_MUSTLOCK(surface)) sdl_->LockSurface(surface);
  rects_.clear();
  if (runs == nullptr) {
    CopyPixels(*surface, 0, 0, page_w, page_h);
  } else {
    for (const PageRaster::Run& run : *runs) {
      const int x0 = run.First * PageRaster::kCellWidth, x1 = run.End * PageRaster::kCellWidth;
      const int y0 = run.Row * PageRaster::kCellHeight, y1 = y0 + PageRaster::kCellHeight;
      CopyPixels(*surface, x0, y0, x1, y1);
      rects_.push_back(
          {left_ + x0 * scale_, top_ + y0 * scale_, (x1 - x0) * scale_, (y1 - y0) * scale_});
    }
  }
  if (SDL_MUSTLOCK(surface)) sdl_->UnlockSurface(surface);
  // (a whole page, seldom, through SDL's shared memory and its wait)
  if (runs == nullptr) {
    sdl_->UpdateWindowSurface(window_);
  } else if (!x11_ || !x11_->Show(*surface, rects_.data(), static_cast<int>(rects_.size()))) {
    sdl_->UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }
}

// Page pixels [x0, x1) × [y0, y1), each as a square of scale_ × scale_
// window pixels; what falls outside the window is left out.
void WindowBackend::CopyPixels(SDL_Surface& surface, int x0, int y0, int x1, int y1) {
  const int bpp = surface.format->BytesPerPixel;
  const int out_x0 = std::max(0, left_ + x0 * scale_);
  const int out_x1 = std::min(surface.w, left_ + x1 * scale_);
  if (out_x0 >= out_x1) return;
  row_.resize(static_cast<std::size_t>(out_x1 - out_x0) * bpp);
  const PageRaster& raster = presenter_.Raster();
  const std::uint8_t* page = raster.Pixels().data();
  const int page_w = raster.Width();
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* source = page + static_cast<std::size_t>(y) * page_w;
    std::uint8_t* out = row_.data();
    // The page's pixel under the window's and how far into its square, by
    // counting rather than a division for each pixel.
    int page_x = (out_x0 - left_) / scale_, step = (out_x0 - left_) % scale_;
    for (int x = out_x0; x < out_x1; ++x, out += bpp) {
      const std::uint32_t pixel = colours_[source[page_x]];
      if (++step == scale_) {
        step = 0;
        ++page_x;
      }
      switch (bpp) {
        case 4: std::memcpy(out, &pixel, 4); break;
        case 2: {
          const auto narrow = static_cast<std::uint16_t>(pixel);
          std::memcpy(out, &narrow, 2);
          break;
        }
        default:
          for (int b = 0; b < bpp; ++b) {
            out[b] = static_cast<std::uint8_t>(
                pixel >> (SDL_BYTEORDER == SDL_LIL_ENDIAN ? 8 * b : 8 * (bpp - 1 - b)));
          }
      }
    }
    for (int k = 0; k < scale_; ++k) {
      const int out_y = top_ + y * scale_ + k;
      if (out_y < 0 || out_y >= surface.h) continue;
      std::memcpy(static_cast<std::uint8_t*>(surface.pixels) +
                      static_cast<std::size_t>(out_y) * surface.pitch +
                      static_cast<std::size_t>(out_x0) * bpp,
                  row_.data(), row_.size());
    }
  }
}

// ---- Sound and the end ----

void WindowBackend::Tone(std::uint16_t hz) {
  hz_ = hz;
  if (!presenter_.ClockStopped()) speaker_->Tone(hz);
}

bool WindowBackend::SpeakerAudible() const { return speaker_->Audible(); }

void WindowBackend::Ending(const ScreenFrame& last_page, int) {
  if (ended_) return;
  ended_ = true;
  presenter_.Stop();
  speaker_->Tone(0);
  sdl_->HideWindow(window_);
  // What the program left on its page stays readable where it was started,
  // as in the terminal: the abort message, say.
  const std::string text = PageText(last_page);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace kamrel::platform
