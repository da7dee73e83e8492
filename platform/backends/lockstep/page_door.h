// The host's door for a guest in a browser: on TCP PORT, `GET /` gives the
// page (the self-contained kamrel.html the web build makes), and a
// WebSocket on `/` from that page is the guest's way in to the meeting
// (meeting.h), carrying the same frames as ENet does over UDP. Over TCP
// the inputs simply arrive in order.
//
// One thread, no waiting: every socket of the door, the listening one and
// a timer for the deadlines sit in one epoll descriptor, WakeFd(), which
// joins the waits the program already makes; Serve() and the link's
// Receive() take what has come and never block.
//
// Everything that comes is outside input. Only `GET /` is served, nothing
// from the file system by name; a request's head is at most 8 KiB; at most
// kMaxConnections at once, kMaxPerAddress of them from one address and
// kMaxPerSecond a second from it, the rest answered at once with 503 and
// closed; a head not whole within ten
// seconds is closed, and a WebSocket at the door that answers no
// keep-alive for as long as ENet waits; WebSocket frames over 1 KiB are
// refused.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backends/lockstep/http_request.h"
#include "platform/backends/lockstep/meeting.h"
#include "platform/backends/lockstep/peer_link.h"
#include "platform/backends/lockstep/websocket.h"

namespace kamrel::platform::net {

class PageDoor;

// Where the WebSockets go that open the door's address with "?watch": the
// watchers' own door (watch_door.h) takes each socket as it is upgraded,
// with what is queued to go to it and what came after its request.
class SocketTaker {
 public:
  virtual void Adopt(int fd, std::string from, std::string out, std::string in) = 0;

 protected:
  ~SocketTaker() = default;
};

// Whether `target` ("/?watch") asks to watch.
bool WantsToWatch(std::string_view target);

// What the door adds at the end of the page it serves: the page, finding
// it, knows that it came from a host and joins its game (page_guest.h).
// From any other server it plays alone.
inline constexpr std::string_view kHostMark = "\n<meta name=\"kamrel-host\">\n";

// How long the page door waits for a whole request, and for a word from a
// WebSocket at the door (it asks for one every quarter of that).
struct PagePatience {
  std::int64_t HeadNs = 10'000'000'000;
  std::int64_t SilentNs = kMeetingPatienceNs;
};

// The guest's link once it is let in. The page's close is its hang-up: it
// reads as the guest's word that it has left.
class PageLink final : public PeerLink {
 public:
  explicit PageLink(PageDoor& door) : door_(door) {}
  void Send(const Message& message) override;
  std::optional<Message> Receive() override;
  const std::string& Failure() const override { return link_->Failure(); }
  int WakeFd() const override;
  void Close() override;
  std::uint64_t Dropped() const override { return link_->Dropped(); }

 private:
  friend class PageDoor;
  PageDoor& door_;
  std::optional<SealedLink> link_;
  bool left_ = false;  // the page has closed: its Leave given once
  // The page said its last word (its own Leave): its close that follows
  // is how it goes, not a hang-up.
  bool said_leave_ = false;
  bool closed_ = false;
};

class PageDoor final : public HostMeeting::Way {
 public:
  // A browser opens a few at once for one page (the page, its icon, one
  // it keeps ready, the WebSocket), and again when the page starts anew.
  static constexpr std::size_t kMaxConnections = 16;
  static constexpr std::size_t kMaxPerAddress = 6;
  static constexpr std::size_t kMaxPerSecond = 8;
  // What a connection may hold back that the other side has not taken.
  static constexpr std::size_t kMaxPendingBytes = 1u << 20;

  // Listens on TCP `port` of every address for `meeting`, serving `page`
  // (the page's bytes, to which the door adds its mark; empty where this
  // build has none: then 404 with a German line). Null with `error`
  // (German).
  static std::unique_ptr<PageDoor> Open(std::uint16_t port, HostMeeting& meeting, std::string page,
                                        std::string& error, PagePatience patience = {});
  ~PageDoor();
  PageDoor(const PageDoor&) = delete;
  PageDoor& operator=(const PageDoor&) = delete;

  std::uint16_t Port() const { return port_; }
  bool HasPage() const { return !page_.empty(); }
  // Connections open now, and refused at the door since the start.
  std::size_t Connections() const { return connections_.size(); }
  std::size_t Refused() const { return refused_; }

  // Takes what has come, on every connection, without waiting.
  void Serve();
  int WakeFd() const { return epoll_; }
  // Whether `visitor` came this way.
  bool Holds(HostMeeting::Visitor visitor) const { return visitors_.count(visitor) != 0; }
  // Lets the meeting's candidate, which came this way, in with `link`.
  PeerLink& Admit(SealedLink link);
  // From now on the WebSockets of watchers go to `taker`.
  void PassWatchers(SocketTaker& taker) { watchers_ = &taker; }

  // ---- HostMeeting::Way ----
  void Send(HostMeeting::Visitor visitor, const OutFrame& frame) override;
  void Part(HostMeeting::Visitor visitor) override;
  void Drop(HostMeeting::Visitor visitor) override;
  bool Ordered() const override { return true; }

 private:
  friend class PageLink;
  enum class State : std::uint8_t {
    Head,     // reading the request's head
    Closing,  // writing the last of it, then closed
    Socket,   // a WebSocket: at the door, or the guest's
    Passed,   // a watcher's WebSocket, to go to the watchers' door
  };
  struct Connection {
    int Fd = -1;
    std::string From;
    State Is = State::Head;
    std::string In;
    std::string Out;
    WsReader Frames;
    std::int64_t DeadlineNs = 0;
    std::int64_t NextAskNs = -1;  // the next keep-alive, at the door
    HostMeeting::Visitor Visitor = 0;
    std::size_t PageLeft = 0;  // of the page, still to send after Out
    bool Finished = false;     // all written and shut for writing: waiting for the other's end
  };

  PageDoor(int epoll, int listener, int timer, std::uint16_t port, HostMeeting& meeting,
           std::string page, PagePatience patience);
  void Accept();
  bool AllowedFrom(const std::string& from, std::int64_t now_ns);
  // Reads what `c` has; false once it is closed.
  bool Read(Connection& c);
  void Answer(Connection& c, const HttpRequest& request);
  void Respond(Connection& c, int status, std::string_view reason, std::string_view body,
               std::string_view type = "text/plain; charset=utf-8");
  void Upgrade(Connection& c, const HttpRequest& request);
  void FromSocket(Connection& c, WsReader::Message message);
  void FromGuest(Connection& c, WsReader::Message message);
  void SendFrame(Connection& c, const std::string& frame);
  // Ends `c` with a WebSocket close once what is queued has gone.
  void SendAway(Connection& c, std::uint16_t status);
  void Write(Connection& c);
  // Closes `fd` at once; the meeting hears of it where it is a visitor
  // and `tell`.
  void Close(int fd, bool tell);
  void Watch(Connection& c);
  // At the end: waits (bounded) until the guest on `c` has ended its side.
  void SeeGuestOff(Connection& c);
  void ArmTimer();
  Connection* Guest();
  // Hands `c` to the watchers' door, with `in` that came after its request.
  void Pass(Connection& c, std::string in);

  int epoll_;
  int listener_;
  int timer_;
  std::uint16_t port_;
  HostMeeting& meeting_;
  std::string page_;
  PagePatience patience_;
  std::map<int, Connection> connections_;
  std::map<HostMeeting::Visitor, int> visitors_;
  std::map<std::string, std::deque<std::int64_t>>
      recent_;  // accepts of the last second, by address
  std::size_t refused_ = 0;
  int guest_ = -1;  // the connection of the guest let in
  PageLink link_{*this};
  SocketTaker* watchers_ = nullptr;
};

}  // namespace kamrel::platform::net
