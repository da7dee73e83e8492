// The host's door for a guest in a browser: on TCP PORT, `GET /` gives the
// page (the self-contained kamrel.html the web build makes), and a
// WebSocket on `/` from that page is the guest's way in, carrying the same
// frames as ENet does over UDP. Over TCP the inputs simply arrive in order.
//
// One thread, no waiting: every socket of the door, the listening one and
// a timer for the idle ones sit in one epoll descriptor, WakeFd(), which
// joins the waits the program already makes; Service() and the link's
// Receive() take what has come and never block.
//
// Everything that comes is outside input. Only `GET /` is served, nothing
// from the file system by name; a request's head is at most 8 KiB; at most
// kMaxConnections at once and kMaxPerSecond a second from one address, the
// rest answered at once with 503 and closed; a head not whole within
// ten seconds and a guest silent before its code for five minutes are
// closed; WebSocket frames over 1 KiB, frames before the code is
// proven, a second guest and another build are refused as on UDP.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backends/lockstep/http_request.h"
#include "platform/backends/lockstep/meeting.h"
#include "platform/backends/lockstep/peer_link.h"
#include "platform/backends/lockstep/websocket.h"

namespace kamrel::platform::net {

class PageDoor;

// How long the page door waits for a whole request, and for a guest that
// types its code (as long as ENet waits).
struct PagePatience {
  std::int64_t HeadNs = 10'000'000'000;
  std::int64_t MeetingNs = 300'000'000'000;
};

// The guest's link once it is let in.
class PageLink final : public PeerLink {
 public:
  explicit PageLink(PageDoor& door) : door_(door) {}
  void Send(const Message& message) override;
  std::optional<Message> Receive() override;
  const std::string& Failure() const override { return failure_; }
  int WakeFd() const override;
  void Close() override;

 private:
  friend class PageDoor;

  // How long the page door waits for a whole request, and for a guest that
  // types its code (as long as ENet waits).
  struct PagePatience {
    std::int64_t HeadNs = 10'000'000'000;
    std::int64_t MeetingNs = 300'000'000'000;
  };
  PageDoor& door_;
  std::deque<Message> inbox_;
  std::string failure_;
  bool closed_ = false;
};

class PageDoor final : public GuestDoor {
 public:
  static constexpr std::size_t kMaxConnections = 8;
  static constexpr std::size_t kMaxPerSecond = 4;
  // What a connection may hold back that the other side has not taken.
  static constexpr std::size_t kMaxPendingBytes = 1u << 20;

  // Listens on TCP `port` of every address, serving `page` (the page's
  // bytes; empty where this build has none: then 404 with a German line).
  // The code is `code`'s, which other doors may share. Null with `error`
  // (German).
  static std::unique_ptr<PageDoor> Open(std::uint16_t port, ProgramIdentity identity,
                                        DoorCode& code, std::string page, std::string& error,
                                        PagePatience patience = {});
  ~PageDoor() override;
  PageDoor(const PageDoor&) = delete;
  PageDoor& operator=(const PageDoor&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://192.168.1.20:6437/", or "" where there is no page to serve.
  std::string Address() const;
  const std::vector<TurnedAway>& Turned() const { return turned_away_; }
  // Connections open now, and refused at the door since the start.
  std::size_t Connections() const { return connections_.size(); }
  std::size_t Refused() const { return refused_; }

  // ---- GuestDoor ----
  bool Service() override;
  int WakeFd() const override { return epoll_; }
  std::vector<std::string> Notice() const override;
  std::int64_t DelayNs() const override { return meeting_ ? meeting_->DelayNs() : 0; }
  std::int64_t OneWayNs() const override { return meeting_ ? meeting_->OneWayNs() : 0; }
  PeerLink& Admit(const Welcome& welcome, const std::string& recording) override;
  void Shut() override;

 private:
  friend class PageLink;
  enum class State : std::uint8_t {
    Head,     // reading the request's head
    Closing,  // writing the last of it, then closed
    Socket,   // a WebSocket: the candidate, the guest, or one being refused
  };
  struct Connection {
    int Fd = -1;
    std::string From;
    State Is = State::Head;
    std::string In;
    std::string Out;
    WsReader Frames;
    std::int64_t DeadlineNs = 0;
    std::size_t PageLeft = 0;  // of the page, still to send after Out
    bool Finished = false;     // all written and shut for writing: waiting for the other's end
  };

  PageDoor(int epoll, int listener, int timer, std::uint16_t port, ProgramIdentity identity,
           DoorCode& code, std::string page, PagePatience patience);
  // Takes everything that has come, on every connection.
  void Pump();
  void Accept();
  bool AllowedFrom(const std::string& from, std::int64_t now_ns);
  // Reads what `c` has; false once it is closed.
  bool Read(Connection& c);
  void Answer(Connection& c, const HttpRequest& request);
  void Respond(Connection& c, int status, std::string_view reason, std::string_view body,
               std::string_view type = "text/plain; charset=utf-8");
  void Upgrade(Connection& c, const HttpRequest& request);
  void FromSocket(Connection& c, WsReader::Message message);
  void FromCandidate(Connection& c, const std::string& frame);
  void FromGuest(const std::string& frame);
  void SendFrame(Connection& c, const std::string& frame);
  // Sends `c` away: the frames in `last`, then the close.
  void SendAway(Connection& c, const std::vector<OutFrame>& last);
  void Write(Connection& c);
  void Drop(int fd);
  void Watch(Connection& c);
  void ArmTimer();

  int epoll_;
  int listener_;
  int timer_;
  std::uint16_t port_;
  ProgramIdentity identity_;
  DoorCode& code_;
  std::string page_;
  PagePatience patience_;
  std::map<int, Connection> connections_;
  std::map<std::string, std::deque<std::int64_t>>
      recent_;  // accepts of the last second, by address
  std::size_t refused_ = 0;
  std::vector<TurnedAway> turned_away_;

  int candidate_ = -1;  // the connection meeting the door
  std::optional<HostMeeting> meeting_;
  bool admitted_ = false;
  PageLink link_{*this};
};

}  // namespace kamrel::platform::net
