// The host's door: one code for every way in. ENet on UDP PORT for a
// guest's own program (enet_door.h), and on TCP PORT the page with its
// WebSocket for a guest with only a browser (page_door.h); both meet the
// same HostMeeting, so whichever guest proves the code first and is
// measured is let in, and everybody else, whichever way they came or
// come later, is told that the game is taken. Watchers come by TCP PORT
// too, to a door of their own with a code of their own (watch_door.h),
// at any time of the game.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backends/lockstep/enet_door.h"
#include "platform/backends/lockstep/meeting.h"
#include "platform/backends/lockstep/page_door.h"
#include "platform/backends/lockstep/peer_link.h"
#include "platform/backends/lockstep/watch_door.h"

namespace kamrel::platform::net {

class HostDoor final : public GuestDoor {
 public:
  // Listens on UDP and TCP `port` of every address, the page door serving
  // `page` (empty where this build has none); null with `error` (German).
  static std::unique_ptr<HostDoor> Open(std::uint16_t port, ProgramIdentity identity,
                                        std::string page, std::string& error,
                                        PagePatience patience = {},
                                        WatchPatience watch_patience = {});
  ~HostDoor() override;
  HostDoor(const HostDoor&) = delete;
  HostDoor& operator=(const HostDoor&) = delete;

  const JoinCode& Code() const { return meeting_.Code().Code(); }
  std::uint16_t Port() const { return port_; }
  const HostMeeting& Meeting() const { return meeting_; }
  const PageDoor& Pages() const { return *page_; }
  WatchDoor& Watchers() { return *watch_; }

  // ---- GuestDoor ----
  // Once a guest is in, or the host plays alone, the ways in are still
  // served (for the watchers, and to answer whoever knocks).
  bool Service() override;
  int WakeFd() const override { return epoll_; }
  DoorState State() const override;
  std::int64_t DelayNs() const override { return meeting_.DelayNs(); }
  std::int64_t OneWayNs() const override { return meeting_.OneWayNs(); }
  PeerLink& Admit(const Welcome& welcome, const std::string& recording) override;
  void Shut() override;

 private:
  // The guest's link, which keeps the other way answering while it plays.
  class Link final : public PeerLink {
   public:
    Link(HostDoor& door, PeerLink& inner) : door_(door), inner_(inner) {}
    void Send(const Message& message) override { inner_.Send(message); }
    std::optional<Message> Receive() override;
    const std::string& Failure() const override { return inner_.Failure(); }
    int WakeFd() const override { return door_.epoll_; }
    void Close() override { inner_.Close(); }
    std::uint64_t Dropped() const override { return inner_.Dropped(); }

   private:
    HostDoor& door_;
    PeerLink& inner_;
  };

  HostDoor(std::uint16_t port, ProgramIdentity identity);
  void ServeWays();
  void ArmTimer();

  std::uint16_t port_;
  HostMeeting meeting_;
  std::unique_ptr<EnetDoor> enet_;
  std::unique_ptr<PageDoor> page_;
  std::unique_ptr<WatchDoor> watch_;
  int epoll_ = -1;
  int timer_ = -1;
  std::string address_;  // where guests reach this machine
  std::unique_ptr<Link> link_;
};

}  // namespace kamrel::platform::net
