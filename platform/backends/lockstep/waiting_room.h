// The guest's screen while its player types the host's code: a layer over
// the terminal or the window. Every wait serves the connection to the host
// (ENet's pings answered, so the host keeps the guest's place), and a host
// that has gone ends the code box. Keys that come faster than the program
// reads them (a pasted code) wait here until the key buffer has room,
// rather than fall out of the buffer's fifteen places.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/machine/platform_backend.h"

namespace kamrel::platform::net {

// What the waiting room serves: the connection to the host, a guest's
// (guest_link.h) or a watcher's (watch_link.h).
class Doorstep {
 public:
  // Serves the connection without waiting.
  virtual void Serve() = 0;
  // The host has ended the connection, or gone silent.
  virtual bool Lost() const = 0;
  virtual int WakeFd() const = 0;

 protected:
  ~Doorstep() = default;
};

class WaitingRoom final : public PlatformBackend, public InputTap {
 public:
  WaitingRoom(PlatformBackend& inner, Doorstep& guest) : inner_(inner), guest_(guest) {}

  // ---- PlatformBackend ----
  void Attach(Platform& platform) override;
  void Detach() override;
  DisplayConfig Display() const override { return inner_.Display(); }
  bool MousePresent() const override { return inner_.MousePresent(); }
  bool OwnPointer() const override { return inner_.OwnPointer(); }
  std::int64_t NowNs() override { return inner_.NowNs(); }
  CivilTime LocalTime(std::int64_t now_ns) override { return inner_.LocalTime(now_ns); }
  void Wait(std::int64_t deadline_ns, bool timed) override;
  void Poll() override { inner_.Poll(); }
  void Present(const ScreenFrame& frame) override { inner_.Present(frame); }
  void Tone(std::uint16_t hz) override { inner_.Tone(hz); }
  bool SpeakerAudible() const override { return inner_.SpeakerAudible(); }
  void EndRequested() override { inner_.EndRequested(); }
  void Ending(const ScreenFrame& last_page, int exit_code) override {
    inner_.Ending(last_page, exit_code);
  }

  // ---- InputTap ----
  bool Take(const MachineInput& input) override;

 private:
  void Serve();
  // Hands on the keys kept, as many as the buffer takes.
  bool Release();

  PlatformBackend& inner_;
  Doorstep& guest_;
  Platform* platform_ = nullptr;
  InputTap* next_tap_ = nullptr;
  std::deque<MachineInput> kept_;
  bool releasing_ = false;
  bool ending_ = false;
};

}  // namespace kamrel::platform::net
