/*
 * Serves a TCP port for browsers: it answers HTTP requests with the page or an error and upgrades
 * others to WebSockets, whose binary messages go to the meeting until a visitor is admitted, and
 * from then on to that guest's link. Serve does one round of the work (accept, read, check
 * deadlines, write, arm the timer), and the epoll descriptor tells the caller when a round is due.
 * A connection starts in Head and goes on to Closing, Socket or Passed, and from Socket to
 * Closing. Answers are queued in Out and leave through Write. The meeting may call back into Send,
 * Part and Drop, so connections can vanish during a call to it.
 */
#include "platform/backends/lockstep/page_door.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

namespace {

// How long a connection in Closing may take to accept the rest of its answer; Write shortens this
// to kFinishNs once all is sent.
constexpr std::int64_t kClosingPatienceNs = 30'000'000'000;
// In the destructor this is one budget for all connections together, not one for each.
constexpr std::int64_t kLingerNs = 300'000'000;
// How long the host's end waits for its guest to read the last of it.
constexpr std::int64_t kPartingNs = 3'000'000'000;
constexpr std::size_t kReadBytes = 4096;
// At 4096 bytes a call this makes at most 16 calls of recv for one connection in a round, so a
// busy sender does not hold up the others.
constexpr std::size_t kReadShare = 64 * 1024;
// After the last byte of an answer the door waits this long for the other
// side to close, so that the answer is read before the connection goes.
constexpr std::int64_t kFinishNs = 2'000'000'000;
constexpr int kListenBacklog = 64;

// What the server says where it serves nothing (German, UTF-8: for the browser).
constexpr std::string_view kNoPage = "Dieses KAMREL hat keine Seite für den Browser.\n";
constexpr std::string_view kOnlyRoot = "Hier gibt es nur KAMREL, unter /.\n";
constexpr std::string_view kOnlyGet = "Hier wird nur gelesen (GET /).\n";
constexpr std::string_view kGarbled = "Unverständliche Anfrage.\n";
constexpr std::string_view kTooLarge = "Die Anfrage ist zu groß.\n";
constexpr std::string_view kForeign = "Nur die Seite dieses Gastgebers darf mitspielen.\n";
constexpr std::string_view kOtherSocket = "Dieses KAMREL spricht WebSocket 13.\n";
constexpr std::string_view kTooMany = "Zu viele Verbindungen; gleich noch einmal, bitte.\n";

// The status codes of a WebSocket's close.
constexpr std::uint16_t kCloseNormal = 1000;
constexpr std::uint16_t kCloseRefused = 1008;
constexpr std::uint16_t kCloseTooBig = 1009;

// A view, not a copy: `text` has to outlive the span.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A close frame carries its status with the high byte first: 1008 is 0x03F0 and goes out as 03 F0.
std::string CloseFrame(std::uint16_t status) {
  std::string payload;
  payload += static_cast<char>(status >> 8);
  payload += static_cast<char>(status & 0xFF);
  return EncodeWsFrame(WsOpcode::Close, payload);
}

// `extra` holds whole header lines, each with its own line end, because the blank line that ends
// the head follows directly.
std::string Head(int status, std::string_view reason, std::string_view type, std::size_t length,
                 std::string_view extra = {}) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  head += "Content-Type: " + std::string(type) + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += "Cache-Control: no-store\r\nConnection: close\r\n";
  head += extra;
  head += "\r\n";
  return head;
}

std::string Response(int status, std::string_view reason, std::string_view type,
                     std::string_view body, std::string_view extra = {}) {
  return Head(status, reason, type, body.size(), extra).append(body);
}

// The address without its port, as the key for the limits in Accept. Connections whose address
// cannot be found share the key "?" and so one count.
std::string PeerAddress(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof(address);
  char text[INET6_ADDRSTRLEN] = {};
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "?";
  const void* bytes =
      address.ss_family == AF_INET6
          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr)
          : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&address)->sin_addr);
  if (inet_ntop(address.ss_family, bytes, text, sizeof(text)) == nullptr) return "?";
  // An IPv4 guest counts as the same address whichever way it comes.
  const std::string_view mapped = "::ffff:";
  const std::string_view found = text;
  // The dot tells an IPv4 address in dotted form from an IPv6 address that merely begins the same
  // way.
  if (found.starts_with(mapped) && found.find('.') != std::string_view::npos) {
    return std::string(found.substr(mapped.size()));
  }
  return std::string(found);
}

}  // namespace

// Goes through the query item by item and compares whole names: "/?a=1&watch" and "/?watch=0"
// count, "/?watcher" does not. The value after the "=" plays no part.
bool WantsToWatch(std::string_view target) {
  const std::size_t query = target.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view rest = target.substr(query + 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('&');
    const std::string_view item = rest.substr(0, end);
    if (item == "watch" || item.starts_with("watch=")) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// ---- Opening ----

std::unique_ptr<PageDoor> PageDoor::Open(std::uint16_t port, HostMeeting& meeting, std::string page,
                                         std::string& error, PagePatience patience) {
  // Each failure below has to close what is open so far, since the PageDoor that owns the
  // descriptors is made only in the last statement.
  const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    error = "das Netz lässt sich nicht einrichten";
    return nullptr;
  }
  // `on` lets a restarted program bind the port while connections of the last run are still in
  // TIME_WAIT.
  const int on = 1, off = 0;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  // Both IPv4 and IPv6 guests.
  ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(port);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, kListenBacklog) != 0) {
    ::close(listener);
    error = "TCP-Port " + std::to_string(port) + " ist belegt oder nicht erlaubt";
    return nullptr;
  }
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (epoll < 0 || timer < 0) {
    ::close(listener);
    if (epoll >= 0) ::close(epoll);
    if (timer >= 0) ::close(timer);
    error = "das Netz lässt sich nicht einrichten";
    return nullptr;
  }
  // Without EPOLLET the wait is level-triggered: whatever a round leaves unread wakes the caller
  // again.
  for (const int fd : {listener, timer}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
  }
  return std::unique_ptr<PageDoor>(
      new PageDoor(epoll, listener, timer, port, meeting, std::move(page), patience));
}

// Takes over the three descriptors, which the destructor closes; the meeting is only referred to
// and has to outlive the door. The mark is added only to a page that exists, because Answer takes
// an empty page_ to mean that there is none.
PageDoor::PageDoor(int epoll, int listener, int timer, std::uint16_t port, HostMeeting& meeting,
                   std::string page, PagePatience patience)
    : epoll_(epoll),
      listener_(listener),
      timer_(timer),
      port_(port),
      meeting_(meeting),
      page_(page.empty() ? std::string() : std::move(page) + std::string(kHostMark)),
      patience_(patience) {}

PageDoor::~PageDoor() {
  // What was sent last gets a moment to leave, as over ENet.
  const std::int64_t until = HostMonotonicNs() + kLingerNs;
  for (auto& [fd, c] : connections_) {
    while (!c.Out.empty() && HostMonotonicNs() < until) {
      // Waits in steps of 10 ms, so the common deadline is looked at again even while the socket
      // stays full. An error or hang-up that lets no byte go ends the wait early.
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, 10) < 0) break;
      const std::size_t before = c.Out.size();
      Write(c);
      if (c.Out.size() == before && (writable.revents & (POLLERR | POLLHUP))) break;
    }
    if (fd == guest_) SeeGuestOff(c);
    ::close(fd);
  }
  ::close(listener_);
  ::close(timer_);
  ::close(epoll_);
}

// Blocks for about kPartingNs at most, which is why only the destructor calls it, and only for the
// guest.
void PageDoor::SeeGuestOff(Connection& c) {
  // A socket closed with bytes unread is reset, and a reset drops what has
  // not reached the other side yet: the guest's last inputs and its Leave,
  // still on their way (or lost once and sent again) over a slow link, and
  // the guest's game waits for them for ever. So the door ends its side
  // and reads on until the guest has read all and ended its own.
  if (!c.Out.empty() || c.PageLeft > 0) return;
  if (!c.Finished) ::shutdown(c.Fd, SHUT_WR);
  const std::int64_t until = HostMonotonicNs() + kPartingNs;
  char bytes[kReadBytes];
  for (std::int64_t now = HostMonotonicNs(); now < until; now = HostMonotonicNs()) {
    pollfd readable{c.Fd, POLLIN, 0};
    // The time left in milliseconds, plus one and capped at 100: 2.5 ms left gives 3, 3 s left
    // gives 100. Without the plus one, a rest below a millisecond would become a wait of zero and
    // the loop would spin.
    const auto ms = static_cast<int>(std::min<std::int64_t>((until - now) / 1'000'000 + 1, 100));
    if (::poll(&readable, 1, ms) < 0 && errno != EINTR) return;
    ssize_t got = 0;
    while ((got = ::recv(c.Fd, bytes, sizeof(bytes), 0)) > 0) {
    }
    // Zero is the guest's own end, the thing waited for. An error other than "nothing yet" or an
    // interruption means that no end will come.
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return;
  }
}

// Null once the guest's connection is gone: Close sets guest_ to -2, which no descriptor can
// equal.
PageDoor::Connection* PageDoor::Guest() {
  const auto found = connections_.find(guest_);
  return found == connections_.end() ? nullptr : &found->second;
}

// ---- Taking what came ----

void PageDoor::Serve() {
  // The number itself is not used; reading it makes the timer unreadable again, and without that
  // the epoll descriptor would stay ready.
  std::uint64_t expirations = 0;
  while (::read(timer_, &expirations, sizeof(expirations)) > 0) {
  }
  Accept();
  const std::int64_t now = HostMonotonicNs();
  // The descriptors are copied because reading, writing and the meeting's calls can erase
  // connections, which would break a loop over the map itself. For the same reason each one is
  // looked up again.
  std::vector<int> fds;
  for (const auto& [fd, c] : connections_) fds.push_back(fd);
  for (const int fd : fds) {
    const auto found = connections_.find(fd);
    if (found == connections_.end()) continue;
    Connection& c = found->second;
    if (!Read(c)) continue;
    // Read can return true after TurnAway, during which the meeting may have dropped this
    // connection; `c` would then refer to nothing.
    if (connections_.count(fd) == 0) continue;
    // The guest is exempt: Read renews the deadline only for a visitor, so the one it had when
    // admitted would soon end the game.
    if (fd != guest_ && now >= c.DeadlineNs) {
      Close(fd, true);
      continue;
    }
    if (c.Visitor != 0 && now >= c.NextAskNs) {
      // Any word back will do: the browser answers a ping by itself.
      c.Out += EncodeWsFrame(WsOpcode::Ping, "");
      // A quarter of the allowed silence: with 20 s allowed, a ping goes out every 5 s, so one
      // late answer does not end the visit.
      c.NextAskNs = now + patience_.SilentNs / 4;
    }
    Write(c);
  }
  ArmTimer();
}

// A sliding window of one second for each address. Stamps are added in order of time, so the old
// ones are at the front; a refused attempt leaves no stamp. All addresses are cleaned, not just
// this one, so that recent_ does not grow with every address that ever came.
bool PageDoor::AllowedFrom(const std::string& from, std::int64_t now_ns) {
  for (auto it = recent_.begin(); it != recent_.end();) {
    while (!it->second.empty() && it->second.front() <= now_ns - 1'000'000'000) {
      it->second.pop_front();
    }
    it = it->second.empty() ? recent_.erase(it) : std::next(it);
  }
  std::deque<std::int64_t>& mine = recent_[from];
  if (mine.size() >= kMaxPerSecond) return false;
  mine.push_back(now_ns);
  return true;
}

void PageDoor::Accept() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // Each message leaves at once: Nagle's rule would hold it back until
    // the last one is acknowledged, a round trip later.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    const std::int64_t now = HostMonotonicNs();
    const std::string from = PeerAddress(fd);
    // Counts connections in every state, closing ones too, but not those passed to the watchers,
    // which have left connections_.
    const auto open_from = static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(),
                      [&from](const auto& entry) { return entry.second.From == from; }));
    // AllowedFrom comes last because it records the attempt: a connection refused by the other two
    // limits uses up nothing of the address's share.
    if (connections_.size() >= kMaxConnections || open_from >= kMaxPerAddress ||
        !AllowedFrom(from, now)) {
      // Told at once, in one try, and gone: nothing of it is kept.
      ++refused_;
      const std::string busy = Response(503, "Service Unavailable", "text/plain; charset=utf-8",
                                        kTooMany, "Retry-After: 1\r\n");
      [[maybe_unused]] const ssize_t sent = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
      ::close(fd);
      continue;
    }
    // The system gives closed descriptor numbers out again, so an entry has to be erased together
    // with its descriptor, or a newcomer would inherit the old state here.
    Connection& c = connections_[fd];
    c.Fd = fd;
    c.From = from;
    // The whole head has to arrive within this time; a part of it does not extend the deadline.
    c.DeadlineNs = now + patience_.HeadNs;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }
}

// Reads a share of what has arrived and acts on it. False means that `c` is gone (closed, passed
// on or dropped by the meeting) and must not be touched.
bool PageDoor::Read(Connection& c) {
  const int fd = c.Fd;
  char bytes[kReadBytes];
  // A bounded share each time: what is left wakes the wait again.
  for (std::size_t read = 0; read < kReadShare; read += sizeof(bytes)) {
    const ssize_t got = ::recv(fd, bytes, sizeof(bytes), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      // A guest gone without a word is silent from now on: the lockstep's
      // watch on silence takes it from here, as over ENet.
      Close(fd, true);
      return false;
    }
    if (got < 0) return true;
    switch (c.Is) {
      // Still taken from the socket and thrown away: bytes left unread at the close would turn it
      // into a reset, which can cost the other side the answer.
      case State::Closing:
      case State::Passed: break;  // what comes after the answer is not read
      case State::Head: {
        c.In.append(bytes, static_cast<std::size_t>(got));
        HttpRequest request;
        std::size_t used = 0;
        // Parses everything collected so far from the start each time, until the head is complete
        // or refused.
        const HttpHead head = ParseHttpHead(c.In, request, used);
        if (head == HttpHead::Incomplete) break;
        if (head == HttpHead::Bad) {
          Respond(c, 400, "Bad Request", kGarbled);
        } else if (head == HttpHead::TooLarge) {
          Respond(c, 431, "Request Header Fields Too Large", kTooLarge);
        } else {
          // Bytes behind the head already belong to the WebSocket. They are kept aside and go to
          // whoever owns the socket after Answer: the watchers or this connection's own frame
          // reader.
          std::string rest = c.In.substr(used);
          c.In.clear();
          Answer(c, request);
          if (c.Is == State::Passed) {
            Pass(c, std::move(rest));
            return false;
          }
          if (c.Is == State::Socket) c.Frames.Feed(rest);
        }
        break;
      }
      case State::Socket:
        // Any bytes are a sign of life, even half a frame, so the deadline moves before they are
        // understood.
        if (c.Visitor != 0) c.DeadlineNs = HostMonotonicNs() + patience_.SilentNs;
        c.Frames.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
        break;
    }
    if (c.Is != State::Socket) continue;
    // One read can complete several frames. After each one the connection may be gone or closing,
    // and then the rest is left. guest_ is compared anew for each, so a visitor admitted between
    // two of them has the next one go to the link.
    while (std::optional<WsReader::Message> message = c.Frames.Next()) {
      if (fd == guest_) {
        FromGuest(c, std::move(*message));
      } else {
        FromSocket(c, std::move(*message));
      }
      if (connections_.count(fd) == 0) return false;
      if (c.Is != State::Socket) return true;
    }
    // Who learns of it depends on whose stream it was: the guest's link is failed, a visitor is
    // left to the meeting to turn away, and a socket without either is just closed.
    if (!c.Frames.Error().empty()) {
      // The stream cannot be read on.
      if (fd == guest_) {
        link_.link_->Fail(c.Frames.Error());
        SendAway(c, kCloseTooBig);
      } else if (c.Visitor != 0) {
        meeting_.TurnAway(c.Visitor, TurnedAway::Garbled);
      } else {
        SendAway(c, kCloseRefused);
      }
      return true;
    }
  }
  return true;
}

// Only queues the answer; Write sends it and, seeing Closing, ends this side once all is out.
void PageDoor::Respond(Connection& c, int status, std::string_view reason, std::string_view body,
                       std::string_view type) {
  c.Out += Response(status, reason, type, body);
  c.Is = State::Closing;
  c.DeadlineNs = HostMonotonicNs() + kClosingPatienceNs;
}

void PageDoor::Answer(Connection& c, const HttpRequest& request) {
  if (request.Method != "GET") return Respond(c, 405, "Method Not Allowed", kOnlyGet);
  // The page's own options follow the "?": it reads them itself.
  const std::string_view path =
      std::string_view(request.Target).substr(0, request.Target.find('?'));
  if (path != "/") return Respond(c, 404, "Not Found", kOnlyRoot);
  // Asked before the test for a page, so a door without one still takes WebSockets.
  if (request.HasToken("upgrade", "websocket")) return Upgrade(c, request);
  if (page_.empty()) return Respond(c, 404, "Not Found", kNoPage);
  // The page goes from the door's one copy, however many read it at once.
  c.Out += Head(200, "OK", "text/html; charset=utf-8", page_.size());
  c.PageLeft = page_.size();
  c.Is = State::Closing;
  c.DeadlineNs = HostMonotonicNs() + kClosingPatienceNs;
}

// Checks the handshake, queues the answer and decides who gets the socket: the watchers or the
// meeting.
void PageDoor::Upgrade(Connection& c, const HttpRequest& request) {
  const std::optional<std::string_view> key = request.Header("sec-websocket-key");
  if (!request.HasToken("connection", "upgrade") || !key || !WebSocketKeyValid(*key)) {
    return Respond(c, 400, "Bad Request", kGarbled);
  }
  // A missing header compares unequal as well, so it gets the same 426.
  if (request.Header("sec-websocket-version") != "13") {
    c.Out += Response(426, "Upgrade Required", "text/plain; charset=utf-8", kOtherSocket,
                      "Sec-WebSocket-Version: 13\r\n");
    c.Is = State::Closing;
    c.DeadlineNs = HostMonotonicNs() + kClosingPatienceNs;
    return;
  }
  // A page of another site in the host's own browser may not play here.
  const std::optional<std::string_view> origin = request.Header("origin");
  const std::optional<std::string_view> host = request.Header("host");
  if (origin && (!host || *origin != "http://" + std::string(*host))) {
    return Respond(c, 403, "Forbidden", kForeign);
  }
  c.Out += "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  c.Out += "Sec-WebSocket-Accept: " + WebSocketAccept(*key) + "\r\n\r\n";
  if (watchers_ != nullptr && WantsToWatch(request.Target)) {
    // Only the state is set here, because the bytes behind the head are with Read, which sees
    // Passed and calls Pass with them.
    c.Is = State::Passed;
    return;
  }
  c.Is = State::Socket;
  const std::int64_t now = HostMonotonicNs();
  const HostMeeting::Arrival arrival = meeting_.Arrive(*this, c.From, now);
  SendFrame(c, arrival.Greeting.Bytes);
  // The greeting is queued in either case, so with an Id of 0 it still arrives ahead of the close
  // frame.
  if (arrival.Id == 0) return SendAway(c, kCloseRefused);
  c.Visitor = arrival.Id;
  // The way back from the meeting's number to the connection. This entry and c.Visitor are set and
  // cleared together.
  visitors_[arrival.Id] = c.Fd;
  c.DeadlineNs = now + patience_.SilentNs;
  c.NextAskNs = now + patience_.SilentNs / 4;
}

void PageDoor::FromSocket(Connection& c, WsReader::Message message) {
  switch (message.Opcode) {
    case WsOpcode::Ping: c.Out += EncodeWsFrame(WsOpcode::Pong, message.Payload); return;
    case WsOpcode::Pong: return;
    case WsOpcode::Close: {
      // Kept because SendAway clears c.Visitor. The meeting is told last, when visitors_ no longer
      // holds the number, so a Part or Drop from there finds nothing to do.
      const HostMeeting::Visitor visitor = c.Visitor;
      SendAway(c, kCloseNormal);
      if (visitor != 0) meeting_.Left(visitor);
      return;
    }
    case WsOpcode::Text:
    case WsOpcode::Continuation: return;  // no frame of the program's: it proves nothing
    case WsOpcode::Binary: break;
  }
  if (c.Visitor != 0) {
    meeting_.Take(c.Visitor, BytesOf(message.Payload), HostMonotonicNs());
  }
}

void PageDoor::FromGuest(Connection& c, WsReader::Message message) {
  switch (message.Opcode) {
    case WsOpcode::Ping: c.Out += EncodeWsFrame(WsOpcode::Pong, message.Payload); return;
    case WsOpcode::Pong: return;
    case WsOpcode::Close:
      // Only noted here: Receive turns it into a Leave once the messages already taken are used
      // up.
      link_.left_ = true;
      SendAway(c, kCloseNormal);
      return;
    case WsOpcode::Text:
    case WsOpcode::Continuation:
    case WsOpcode::Binary: link_.link_->Take(BytesOf(message.Payload)); return;
  }
}

void PageDoor::SendFrame(Connection& c, const std::string& frame) {
  c.Out += EncodeWsFrame(WsOpcode::Binary, frame);
}

// Queues the close frame and cuts the tie to the meeting without telling it. It does not send:
// outside Serve's round the caller has to call Write, as Part does.
void PageDoor::SendAway(Connection& c, std::uint16_t status) {
  if (c.Visitor != 0) {
    visitors_.erase(c.Visitor);
    c.Visitor = 0;
  }
  c.Out += CloseFrame(status);
  c.Is = State::Closing;
  c.DeadlineNs = HostMonotonicNs() + kClosingPatienceNs;
}

// Sends as much as the socket takes and keeps the rest. With too much pending it closes the
// connection, and `c` no longer exists afterwards.
void PageDoor::Write(Connection& c) {
  while (!c.Out.empty()) {
    const ssize_t sent = ::send(c.Fd, c.Out.data(), c.Out.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;
    c.Out.erase(0, static_cast<std::size_t>(sent));
  }
  // Starts only when Out is empty, so the page cannot overtake its head. The offset is what has
  // been sent already: with 1000 bytes and 400 left, sending goes on at 600.
  while (c.Out.empty() && c.PageLeft > 0) {
    const ssize_t sent =
        ::send(c.Fd, page_.data() + page_.size() - c.PageLeft, c.PageLeft, MSG_NOSIGNAL);
    if (sent <= 0) break;
    c.PageLeft -= static_cast<std::size_t>(sent);
  }
  // Only Out counts, not the page, which takes no memory of the connection's own. The link is
  // failed before Close, which resets guest_ and would make the comparison miss.
  if (c.Out.size() > kMaxPendingBytes) {
    if (c.Fd == guest_) link_.link_->Fail("der Mitspieler nimmt nichts mehr an");
    Close(c.Fd, true);
    return;
  }
  // Ends only the sending side; the descriptor stays until the other side closes or the deadline
  // passes. Finished keeps this from being done twice, and the minimum can only shorten the
  // deadline.
  if (c.Out.empty() && c.PageLeft == 0 && c.Is == State::Closing && !c.Finished) {
    ::shutdown(c.Fd, SHUT_WR);
    c.Finished = true;
    c.DeadlineNs = std::min(c.DeadlineNs, HostMonotonicNs() + kFinishNs);
  }
  Watch(c);
}

// Asks for EPOLLOUT only while something waits to be sent: a socket with room is always writable
// and would wake the caller without end.
void PageDoor::Watch(Connection& c) {
  epoll_event event{};
  const bool pending = !c.Out.empty() || c.PageLeft > 0;
  event.events = EPOLLIN | EPOLLRDHUP | (pending ? static_cast<unsigned>(EPOLLOUT) : 0u);
  event.data.fd = c.Fd;
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.Fd, &event);
}

// `tell` is false when the meeting itself asked for the close, so it does not hear of its own
// decision as a departure.
void PageDoor::Close(int fd, bool tell) {
  const auto found = connections_.find(fd);
  if (found == connections_.end()) return;
  const HostMeeting::Visitor visitor = found->second.Visitor;
  if (visitor != 0) visitors_.erase(visitor);
  if (fd == guest_) guest_ = -2;  // gone: the link stays, silent
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  connections_.erase(found);
  // Comes last and uses the copy, because the entry is erased and Left may call back into the
  // door, which must already be in order.
  if (visitor != 0 && tell) meeting_.Left(visitor);
}

// Sets the one timer to the earliest deadline or ping due. With no connection but the guest's,
// `when` stays zero, which disarms it.
void PageDoor::ArmTimer() {
  std::int64_t next = -1;
  for (const auto& [fd, c] : connections_) {
    if (fd == guest_) continue;
    if (next < 0 || c.DeadlineNs < next) next = c.DeadlineNs;
    if (c.Visitor != 0 && c.NextAskNs < next) next = c.NextAskNs;
  }
  itimerspec when{};
  if (next >= 0) {
    // (at least a nanosecond: zero would disarm it)
    next = std::max<std::int64_t>(next, 1);
    // The time is absolute, not a span from now: 2'500'000'000 becomes 2 s and 500'000'000 ns on
    // the monotonic clock.
    when.it_value.tv_sec = static_cast<time_t>(next / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(next % 1'000'000'000);
  }
  ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void PageDoor::Pass(Connection& c, std::string in) {
  const int fd = c.Fd;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  // Moved out before the entry is erased, since `c` dies with it. The descriptor is not closed: it
  // belongs to the watchers now, and `out` still holds the unsent answer to the handshake.
  std::string from = std::move(c.From), out = std::move(c.Out);
  connections_.erase(fd);
  watchers_->Adopt(fd, std::move(from), std::move(out), std::move(in));
}

// ---- The meeting's way ----

void PageDoor::Send(HostMeeting::Visitor visitor, const OutFrame& frame) {
  // A visitor already gone is no error; the frame is dropped.
  const auto found = visitors_.find(visitor);
  if (found == visitors_.end()) return;
  Connection& c = connections_.at(found->second);
  SendFrame(c, frame.Bytes);
  Write(c);
}

// Unlike Drop, lets what is queued go out and ends with a close frame.
void PageDoor::Part(HostMeeting::Visitor visitor) {
  const auto found = visitors_.find(visitor);
  if (found == visitors_.end()) return;
  Connection& c = connections_.at(found->second);
  SendAway(c, kCloseRefused);
  Write(c);
}

void PageDoor::Drop(HostMeeting::Visitor visitor) {
  const auto found = visitors_.find(visitor);
  if (found != visitors_.end()) Close(found->second, false);
}

// Makes the meeting's candidate the guest. Its connection has to be there still, or at() throws.
// Clearing Visitor keeps a later Close from reporting the guest to the meeting, and the timer is
// set anew because the guest's deadline no longer counts.
PeerLink& PageDoor::Admit(SealedLink link) {
  const HostMeeting::Visitor visitor = meeting_.Candidate();
  guest_ = visitors_.at(visitor);
  visitors_.erase(visitor);
  connections_.at(guest_).Visitor = 0;
  link_.link_.emplace(std::move(link));
  ArmTimer();
  return link_;
}

// ---- PageLink ----

void PageLink::Send(const Message& message) {
  PageDoor::Connection* c = door_.Guest();
  if (closed_ || c == nullptr || c->Is != PageDoor::State::Socket) return;
  door_.SendFrame(*c, link_->Seal(message).Bytes);
  door_.Write(*c);
}

std::optional<Message> PageLink::Receive() {
  // What the link holds already comes first; the door does a round only when nothing waits.
  std::optional<Message> message = link_->Next();
  if (!message && link_->Failure().empty()) {
    door_.Serve();
    message = link_->Next();
  }
  // A WebSocket closed by the guest becomes a Leave here, after the last message and only if the
  // guest sent none itself. Clearing left_ makes this happen once.
  if (!message && left_ && link_->Failure().empty()) {
    left_ = false;
    closed_ = true;
    if (!said_leave_) return Leave{.Why = Leave::Reason::Closed};
  }
  if (message && std::holds_alternative<Leave>(*message)) said_leave_ = true;
  return message;
}

// Ready when the listener, the timer or a connection has something to do; calling Receive then
// lets the door work.
int PageLink::WakeFd() const { return door_.epoll_; }

void PageLink::Close() {
  if (closed_) return;
  // Set before the connection is looked up, so the link counts as closed, and Send stays quiet,
  // even when the guest is gone.
  closed_ = true;
  PageDoor::Connection* c = door_.Guest();
  if (c == nullptr || c->Is != PageDoor::State::Socket) return;
  door_.SendAway(*c, kCloseNormal);
  c->DeadlineNs = HostMonotonicNs() + kLingerNs;
  door_.Write(*c);
}

}  // namespace kamrel::platform::net
