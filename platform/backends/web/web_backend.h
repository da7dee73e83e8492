// platform/backends/web/: the web backend -- canvas, keys, WebAudio, the browser's storage,
// the program's start in a page; its JavaScript and the page's shell beside it.
//
// The platform in a browser page: the page drawn by the page raster on a
// canvas of 720 × 400 (scaled by whole numbers by the page's style), keys
// and clicks from the browser, the speaker as WebAudio once a key has
// unlocked it, the high-score files in the browser's storage. A hidden tab
// stops the program's clock; leaving the page is the hang-up. The program
// waits in the browser's event loop (emscripten's ASYNCIFY): each wait
// returns to the page until its deadline or the next input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backends/web/web_keys.h"
#include "platform/backends/web/web_storage.h"
#include "platform/devices/presenter/page_presenter.h"
#include "platform/machine/platform_backend.h"

namespace kamrel::platform {

class WebBackend final : public PlatformBackend, private PresenterScreen {
 public:
  WebBackend(const VgaFont& font, bool monochrome);
  ~WebBackend() override;
  WebBackend(const WebBackend&) = delete;
  WebBackend& operator=(const WebBackend&) = delete;

  void Attach(Platform& platform) override {
    platform_ = &platform;
    presenter_.Attach(platform);
  }
  // (a program run before the one the page is for, the guest's code box, has ended)
  void Detach() override {
    platform_ = nullptr;
    presenter_.Detach();
  }
  DisplayConfig Display() const override {
    return monochrome_ ? kMonochromeDisplay : DisplayConfig{};
  }
  bool MousePresent() const override { return true; }
  std::int64_t NowNs() override;
  CivilTime LocalTime(std::int64_t now_ns) override;
  void Wait(std::int64_t deadline_ns, bool timed) override;
  // A socket of the page's (its handle, page_guest.h): a wait ends when
  // something comes on it. The page hears of it through its script.
  bool WakeOnReadable(int handle) override {
    watching_ = handle >= 0;
    return true;
  }
  void Poll() override;
  void Present(const ScreenFrame& frame) override;
  void Tone(std::uint16_t hz) override;
  bool SpeakerAudible() const override;
  FileMirror* Mirror() override { return &storage_; }
  // The page is going: nothing may be waited for any more.
  void EndRequested() override {
    ending_ = true;
    presenter_.SkipDelays();
  }
  void Ending(const ScreenFrame& last_page, int exit_code) override;

  WebStorage& Storage() { return storage_; }
  // The page painted last: its text, and its cells, cursor and blink.
  const std::string& PaintedText() const;
  const std::vector<std::uint8_t>& Painted() const { return painted_; }

 private:
  // The presenter's side of the page.
  // (the page's queue is always at hand: every take looks)
  bool TakeInput(bool look) override;
  bool Sleep(std::int64_t raw_ns, bool exact) override;
  void Painted(const PageRaster& raster, const ScreenFrame& frame, BlinkPhase phase,
               const std::vector<PageRaster::Run>& runs) override;

  void EndProgram();
  void Draw(const PageRaster& raster, const std::vector<PageRaster::Run>& runs);
  void KeepPainted(const ScreenFrame& frame, BlinkPhase phase);
  void PauseClock();
  void ResumeClock();

  bool monochrome_;
  // The program's clock stands still while the tab is hidden.
  PagePresenter presenter_;
  WebKeys keys_;
  std::vector<MachineInput> typed_;
  WebStorage storage_;
  Platform* platform_ = nullptr;
  std::uint16_t hz_ = 0;
  std::vector<std::uint8_t> rgba_;
  std::vector<std::uint8_t> painted_;
  mutable std::string painted_text_;

  bool watching_ = false;
  // While the exit procedures of a hang-up run nobody waits: their delays
  // pass at once.
  bool ending_ = false;
  bool ended_ = false;
};

// What the page's address asks for: ?mono, ?watch, ?replay=<address of a
// recording>, ?BLINKSWITCH=…, ?CHECKSNOW=….
struct PageOptions {
  bool Monochrome = false;
  // The address of the recording, which names it; the page's copy of it,
  // fetched before the program starts, or why there is none.
  std::string ReplayAddress;
  std::string ReplayFile;
  std::string ReplayFailure;
  std::vector<std::string> Environment;
  // ?figures: a game on two machines says its figures at the end, for
  // the network benchmark.
  bool NetFigures = false;
  // ?watch: the page watches the game of the host that served it.
  bool Watch = false;
  // The hand a computer partner plays ("left", "right", "both"); "" for none.
  std::string Partner;
};
PageOptions ReadPageOptions();

}  // namespace kamrel::platform
