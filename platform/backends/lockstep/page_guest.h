// The page as a guest: its end of the WebSocket to the host that served
// it (the browser's WebSocket, whose messages the page's script queues
// until the program takes them), the meeting with the host, and then the
// link the lockstep layer plays over. Built for the page only.
//
// The program waits through `wait`, the page backend's own wait, which the
// socket's messages end early (PlatformBackend::WakeOnReadable with
// WakeFd()): nothing here blocks the browser.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/backends/lockstep/guest_link.h"
#include "platform/backends/lockstep/meeting.h"
#include "platform/backends/lockstep/watch_link.h"

namespace kamrel::platform::net {

// "ws://HOST:PORT/" of the host that served the page; "" for a page not
// served by a host (opened from a file, or from any other server).
std::string PageHostSocket();

class PageGuest final : public GuestLink {
 public:
  // Waits up to `ns` nanoseconds or until something comes on the socket
  // `handle`.
  using Waiter = std::function<void(int handle, std::int64_t ns)>;

  // Connects to `url` and takes the host's greeting; null with `error`
  // (German) when no host answers there or it runs another program.
  static std::unique_ptr<PageGuest> Connect(const std::string& url, ProgramIdentity identity,
                                            Waiter wait, std::string& error);
  ~PageGuest() override;
  PageGuest(const PageGuest&) = delete;
  PageGuest& operator=(const PageGuest&) = delete;

  // ---- GuestLink ----
  // (the browser keeps the connection: nothing to serve)
  void Serve() override {}
  bool Lost() const override;
  Answer TryCode(const JoinCode& code, std::string& error) override;
  int TriesLeft() const override { return meeting_.TriesLeft(); }
  const Welcome& Welcomed() const override { return meeting_.Welcomed(); }
  const std::string& Recording() const override { return meeting_.Recording(); }

  // ---- PeerLink, once welcome ----
  // A host gone is silent from then on, as over ENet: the lockstep's
  // watch on silence tells of it.
  void Send(const Message& message) override;
  std::optional<Message> Receive() override;
  const std::string& Failure() const override;
  // The page's handle of the socket, for the page backend's wait.
  int WakeFd() const override { return socket_; }
  void Close() override;
  std::uint64_t Dropped() const override { return welcome_ ? meeting_.Link().Dropped() : 0; }

 private:
  PageGuest(int socket, ProgramIdentity identity, Waiter wait);
  // The next message of the host; nothing while none has come.
  std::optional<std::string> Take();
  // Waits until a message has come, the socket has closed, or `ns` have
  // passed; false unless a message is there.
  bool Await(std::int64_t ns);
  void SendFrame(const OutFrame& frame);

  int socket_;
  GuestMeeting meeting_;
  Waiter wait_;
  bool welcome_ = false;
  bool closed_ = false;
};

// The page's way to watch (watch_link.h): the browser's WebSocket to
// `url` ("ws://HOST:PORT/?watch"), waiting through `wait` as the guest's
// does; null with `error` (German) when it does not open.
std::unique_ptr<FrameWay> OpenPageWatch(const std::string& url, PageGuest::Waiter wait,
                                        std::string& error);

}  // namespace kamrel::platform::net
