// platform/backends/desktop/: the desktop window's backend -- the window through SDL2, its
// key table, signals, and the program's start in a window.
//
// The platform in a desktop window of its own, through SDL2: the page drawn
// as the VGA drew its text mode (see PageRaster), scaled by a whole number
// and centred, F11 for full screen; keys and the mouse from the window; the
// speaker through the sound device. Closing the window ends the program
// through its exit procedures, as a hang-up does in the terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/desktop/window_keys.h"
#include "platform/backends/desktop/window_signals.h"
#include "platform/backends/desktop/x11_blit.h"
#include "platform/devices/font/vga_font.h"
#include "platform/devices/presenter/page_presenter.h"
#include "platform/devices/sdl/sdl_library.h"
#include "platform/machine/platform_backend.h"

namespace kamrel::platform {

class SpeakerAudio;

struct WindowOptions {
  FontFiles Fonts;
  bool Audio = true;
  bool FullScreen = false;
  int Scale = 0;  // the first window's zoom; 0: the largest that fits the desktop
};

class WindowBackend final : public PlatformBackend, private PresenterScreen {
 public:
  // Loads SDL2 and opens the window (hidden until the first page is drawn)
  // with the glyphs of `font`; null with `error` set when SDL2 is missing
  // or there is no display.
  static std::unique_ptr<WindowBackend> Open(const VgaFont& font, const WindowOptions& options,
                                             std::string& error);
  ~WindowBackend() override;
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  void Attach(Platform& platform) override;
  void Detach() override;
  DisplayConfig Display() const override { return {}; }
  bool MousePresent() const override { return true; }
  std::int64_t NowNs() override;
  CivilTime LocalTime(std::int64_t now_ns) override;
  void Wait(std::int64_t deadline_ns, bool timed) override;
  void Poll() override;
  bool WakeOnReadable(int fd) override;
  void Present(const ScreenFrame& frame) override;
  void Tone(std::uint16_t hz) override;
  bool SpeakerAudible() const override;
  void Ending(const ScreenFrame& last_page, int exit_code) override;

  // SIGTERM or SIGHUP when one of them ended the program, else 0.
  int EndingSignal() const { return ending_signal_; }
  // The window's own id, for the tests that find it on the display.
  Uint32 WindowId() const { return sdl_->GetWindowID(window_); }

 private:
  WindowBackend(const VgaFont& font, std::shared_ptr<const SdlLibrary> sdl);

  // The presenter's side of the window.
  bool TakeInput(bool look) override;
  bool Sleep(std::int64_t raw_ns, bool exact) override;
  void Painted(const PageRaster& raster, const ScreenFrame& frame, BlinkPhase phase,
               const std::vector<PageRaster::Run>& runs) override;

  // Handles the events that came (those SDL already holds alone, without
  // `look`) and delivers the keys; true when anything was delivered.
  bool Service(bool look = true);
  bool Handle(const SDL_Event& event);
  bool HandleSignals(unsigned pending);
  bool DeliverKeys();
  void DeliverPointer(int x, int y);
  void EndProgram(int signal);
  // Copies the cells of `runs` to the window, or the whole page for null.
  void Draw(const std::vector<PageRaster::Run>* runs);
  void CopyPixels(SDL_Surface& surface, int x0, int y0, int x1, int y1);
  void ToggleFullScreen();
  void PauseClock();
  void ResumeClock();

  std::shared_ptr<const SdlLibrary> sdl_;
  VgaFont font_;
  // The program's clock stands still while the window is minimised.
  PagePresenter presenter_;
  WindowSignals signals_;
  DescriptorWatch watch_;
  Uint32 readable_event_ = 0;
  bool readable_ = false;  // the watched descriptor woke the wait
  WindowKeys keys_;
  std::vector<MachineInput> typed_;
  SDL_Window* window_ = nullptr;
  Uint32 signal_event_ = 0;
  Platform* platform_ = nullptr;
  std::unique_ptr<SpeakerAudio> speaker_;
  std::uint16_t hz_ = 0;

  bool shown_ = false;  // the window is hidden until its first page
  bool full_screen_ = false;
  bool ending_ = false;
  int ending_signal_ = 0;
  bool ended_ = false;

  // The surface drawn on, and where the page sits on it.
  SDL_Surface* surface_ = nullptr;
  int surface_w_ = 0, surface_h_ = 0;
  int scale_ = 1, left_ = 0, top_ = 0;
  std::uint32_t colours_[16] = {};
  std::vector<SDL_Rect> rects_;
  std::vector<std::uint8_t> row_;
  // The changed cells shown without waiting for the X server, on X11.
  std::unique_ptr<X11Blit> x11_;
};

}  // namespace kamrel::platform
