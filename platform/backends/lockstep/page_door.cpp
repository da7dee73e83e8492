#include "platform/backends/lockstep/page_door.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

#include "base/cp437.h"
#include "platform/backends/lockstep/reachable_address.h"
#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

using namespace kamrel::literals;

namespace {

constexpr std::int64_t kClosingPatienceNs = 30'000'000'000;
constexpr std::int64_t kLingerNs = 300'000'000;
constexpr std::size_t kReadBytes = 4096;
constexpr std::size_t kReadShare = 64 * 1024;
// After the last byte of an answer the door waits this long for the other
// side to close, so that the answer is read before the connection goes.
constexpr std::int64_t kFinishNs = 2'000'000'000;
constexpr int kListenBacklog = 64;

// What the server says where it serves nothing (German, UTF-8: for the browser).
constexpr std::string_view kNoPage = "Dieses KAMREL wurde ohne die Seite für den Browser gebaut.\n";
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

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string CloseFrame(std::uint16_t status) {
  std::string payload;
  payload += static_cast<char>(status >> 8);
  payload += static_cast<char>(status & 0xFF);
  return EncodeWsFrame(WsOpcode::Close, payload);
}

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

std::string PeerAddress(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof(address);
  char text[INET6_ADDRSTRLEN] = {};
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "?";
  const void* bytes =
      address.ss_family == AF_INET6
          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr)
          : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&address)->sin_addr);
  return inet_ntop(address.ss_family, bytes, text, sizeof(text)) ? text : "?";
}

}  // namespace

// ---- Opening ----

std::unique_ptr<PageDoor> PageDoor::Open(std::uint16_t port, ProgramIdentity identity,
                                         DoorCode& code, std::string page, std::string& error,
                                         PagePatience patience) {
  const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    error = "das Netz lässt sich nicht einrichten";
    return nullptr;
  }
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
  for (const int fd : {listener, timer}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
  }
  return std::unique_ptr<PageDoor>(new PageDoor(epoll, listener, timer, port, std::move(identity),
                                                code, std::move(page), patience));
}

PageDoor::PageDoor(int epoll, int listener, int timer, std::uint16_t port, ProgramIdentity identity,
                   DoorCode& code, std::string page, PagePatience patience)
    : epoll_(epoll),
      listener_(listener),
      timer_(timer),
      port_(port),
      identity_(std::move(identity)),
      code_(code),
      page_(std::move(page)),
      patience_(patience) {}

PageDoor::~PageDoor() {
  // What was sent last gets a moment to leave, as over ENet.
  const std::int64_t until = HostMonotonicNs() + kLingerNs;
  for (auto& [fd, c] : connections_) {
    while (!c.Out.empty() && HostMonotonicNs() < until) {
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, 10) < 0) break;
      const std::size_t before = c.Out.size();
      Write(c);
      if (c.Out.size() == before && (writable.revents & (POLLERR | POLLHUP))) break;
    }
    ::close(fd);
  }
  ::close(listener_);
  ::close(timer_);
  ::close(epoll_);
}

std::string PageDoor::Address() const {
  if (page_.empty()) return "";
  return "http://" + ReachableAddress() + ":" + std::to_string(port_) + "/";
}

// ---- The box ----

std::vector<std::string> PageDoor::Notice() const {
  std::vector<std::string> lines = {
      std::string("Z W E I   H Ä N D E ,   Z W E I   R E C H N E R"_cp),
      "",
  };
  if (page_.empty()) {
    lines.push_back(std::string("Dieses KAMREL hat keine Seite für den Browser."_cp));
  } else {
    lines.push_back(std::string("Der Mitspieler öffnet im Browser"_cp));
    lines.push_back("   " + Address());
    lines.push_back(std::string("und gibt diesen Code ein:"_cp));
    lines.push_back("   " + code_.Code().Spoken());
  }
  lines.push_back("");
  lines.push_back(std::string("Esc: allein spielen"_cp));
  if (!turned_away_.empty()) {
    lines.push_back("");
    lines.push_back(std::string("Abgewiesen: "_cp) +
                    std::string(TurnedAwayText(turned_away_.back())));
  }
  return lines;
}

// ---- Taking what came ----

bool PageDoor::Service() {
  if (admitted_) return false;
  Pump();
  return meeting_ && meeting_->Measured() && candidate_ >= 0;
}

void PageDoor::Pump() {
  std::uint64_t expirations = 0;
  while (::read(timer_, &expirations, sizeof(expirations)) > 0) {
  }
  Accept();
  const std::int64_t now = HostMonotonicNs();
  std::vector<int> fds;
  for (const auto& [fd, c] : connections_) fds.push_back(fd);
  for (const int fd : fds) {
    const auto found = connections_.find(fd);
    if (found == connections_.end()) continue;
    Connection& c = found->second;
    if (!Read(c)) continue;
    if (connections_.count(fd) == 0) continue;
    if (fd == candidate_ && meeting_) {
      std::vector<OutFrame> out;
      meeting_->Tick(now, out);
      for (const OutFrame& frame : out) SendFrame(c, frame.Bytes);
    }
    if (now >= c.DeadlineNs && !(admitted_ && fd == candidate_)) {
      if (fd == candidate_) turned_away_.push_back(TurnedAway::Silent);
      Drop(fd);
      continue;
    }
    Write(c);
  }
  ArmTimer();
}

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
    const std::int64_t now = HostMonotonicNs();
    const std::string from = PeerAddress(fd);
    if (connections_.size() >= kMaxConnections || !AllowedFrom(from, now)) {
      // Told at once, in one try, and gone: nothing of it is kept.
      ++refused_;
      const std::string busy = Response(503, "Service Unavailable", "text/plain; charset=utf-8",
                                        kTooMany, "Retry-After: 1\r\n");
      [[maybe_unused]] const ssize_t sent = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
      ::close(fd);
      continue;
    }
    Connection& c = connections_[fd];
    c.Fd = fd;
    c.From = from;
    c.DeadlineNs = now + patience_.HeadNs;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }
}

bool PageDoor::Read(Connection& c) {
  const int fd = c.Fd;
  char bytes[kReadBytes];
  // A bounded share each time: what is left wakes the wait again.
  for (std::size_t read = 0; read < kReadShare; read += sizeof(bytes)) {
    const ssize_t got = ::recv(fd, bytes, sizeof(bytes), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      if (fd == candidate_ && admitted_) {
        // The guest is gone: the lockstep's watch on silence takes it from here.
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        connections_.erase(fd);
        return false;
      }
      Drop(fd);
      return false;
    }
    if (got < 0) return true;
    switch (c.Is) {
      case State::Closing: break;  // what comes after the answer is not read
      case State::Head: {
        c.In.append(bytes, static_cast<std::size_t>(got));
        HttpRequest request;
        std::size_t used = 0;
        const HttpHead head = ParseHttpHead(c.In, request, used);
        if (head == HttpHead::Incomplete) break;
        if (head == HttpHead::Bad) {
          Respond(c, 400, "Bad Request", kGarbled);
        } else if (head == HttpHead::TooLarge) {
          Respond(c, 431, "Request Header Fields Too Large", kTooLarge);
        } else {
          const std::string rest = c.In.substr(used);
          c.In.clear();
          Answer(c, request);
          if (c.Is == State::Socket) c.Frames.Feed(rest);
        }
        break;
      }
      case State::Socket:
        c.Frames.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
        break;
    }
    if (c.Is == State::Socket) {
      while (std::optional<WsReader::Message> message = c.Frames.Next()) {
        FromSocket(c, std::move(*message));
        if (connections_.count(fd) == 0 || c.Is != State::Socket)
          return connections_.count(fd) != 0;
      }
      if (!c.Frames.Error().empty()) {
        if (fd == candidate_ && admitted_) {
          link_.failure_ = c.Frames.Error();
          c.Is = State::Closing;
          c.Out += CloseFrame(kCloseRefused);
        } else {
          turned_away_.push_back(TurnedAway::Garbled);
          SendAway(c, {});
        }
        return true;
      }
    }
  }
  return true;
}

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
  if (request.HasToken("upgrade", "websocket")) return Upgrade(c, request);
  if (page_.empty()) return Respond(c, 404, "Not Found", kNoPage);
  // The page goes from the door's one copy, however many read it at once.
  c.Out += Head(200, "OK", "text/html; charset=utf-8", page_.size());
  c.PageLeft = page_.size();
  c.Is = State::Closing;
  c.DeadlineNs = HostMonotonicNs() + kClosingPatienceNs;
}

void PageDoor::Upgrade(Connection& c, const HttpRequest& request) {
  const std::optional<std::string_view> key = request.Header("sec-websocket-key");
  if (!request.HasToken("connection", "upgrade") || !key || !WebSocketKeyValid(*key)) {
    return Respond(c, 400, "Bad Request", kGarbled);
  }
  if (request.Header("sec-websocket-version") != "13") {
    c.Out += Response(426, "Upgrade Required", "text/plain; charset=utf-8", kOtherSocket,
                      "Sec-WebSocket-Version: 13\r\n");
    c.Is = State::Closing;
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
  c.Is = State::Socket;
  c.DeadlineNs = HostMonotonicNs() + patience_.MeetingNs;
  if (candidate_ >= 0 || admitted_) {
    // One guest at a time: the second is told the game is taken.
    if (!admitted_) turned_away_.push_back(TurnedAway::Second);
    HostMeeting told(code_, identity_);
    SendAway(c, {{kOrderedChannel, told.RefusalFrame(Refusal::Reason::Taken)}});
    return;
  }
  candidate_ = c.Fd;
  meeting_.emplace(code_, identity_);
  SendFrame(c, meeting_->Greeting());
}

void PageDoor::FromSocket(Connection& c, WsReader::Message message) {
  switch (message.Opcode) {
    case WsOpcode::Ping: c.Out += EncodeWsFrame(WsOpcode::Pong, message.Payload); return;
    case WsOpcode::Pong: return;
    case WsOpcode::Close:
      if (c.Fd == candidate_ && admitted_) {
        c.Out += CloseFrame(kCloseNormal);
        c.Is = State::Closing;
        return;
      }
      SendAway(c, {});
      return;
    case WsOpcode::Text:
    case WsOpcode::Continuation:
    case WsOpcode::Binary: break;
  }
  if (c.Fd != candidate_ || message.Opcode != WsOpcode::Binary) {
    if (c.Fd == candidate_ && !admitted_) turned_away_.push_back(TurnedAway::Garbled);
    if (c.Fd == candidate_ && admitted_) {
      link_.failure_ = "keine Nachricht von KAMREL";
      return;
    }
    SendAway(c, {});
    return;
  }
  if (admitted_) return FromGuest(message.Payload);
  FromCandidate(c, message.Payload);
}

void PageDoor::FromCandidate(Connection& c, const std::string& frame) {
  std::vector<OutFrame> out;
  const HostMeeting::Step step = meeting_->Take(BytesOf(frame), HostMonotonicNs(), out);
  if (step.Noted) turned_away_.push_back(*step.Noted);
  if (step.SendAway) return SendAway(c, out);
  // A guest that says something is still there.
  c.DeadlineNs = HostMonotonicNs() + patience_.MeetingNs;
  for (const OutFrame& sent : out) SendFrame(c, sent.Bytes);
}

void PageDoor::FromGuest(const std::string& frame) {
  if (!link_.failure_.empty()) return;
  std::string error;
  std::optional<Message> message = meeting_->Link().Open(BytesOf(frame), error);
  if (!message) {
    link_.failure_ = error;
    return;
  }
  link_.inbox_.push_back(std::move(*message));
}

void PageDoor::SendFrame(Connection& c, const std::string& frame) {
  c.Out += EncodeWsFrame(WsOpcode::Binary, frame);
}

void PageDoor::SendAway(Connection& c, const std::vector<OutFrame>& last) {
  for (const OutFrame& frame : last) SendFrame(c, frame.Bytes);
  c.Out += CloseFrame(kCloseRefused);
  c.Is = State::Closing;
  c.DeadlineNs = HostMonotonicNs() + kClosingPatienceNs;
  if (c.Fd == candidate_) {
    candidate_ = -1;
    meeting_.reset();
  }
}

void PageDoor::Write(Connection& c) {
  while (!c.Out.empty()) {
    const ssize_t sent = ::send(c.Fd, c.Out.data(), c.Out.size(), MSG_NOSIGNAL);
    if (sent <= 0) break;
    c.Out.erase(0, static_cast<std::size_t>(sent));
  }
  while (c.Out.empty() && c.PageLeft > 0) {
    const ssize_t sent =
        ::send(c.Fd, page_.data() + page_.size() - c.PageLeft, c.PageLeft, MSG_NOSIGNAL);
    if (sent <= 0) break;
    c.PageLeft -= static_cast<std::size_t>(sent);
  }
  if (c.Out.size() > kMaxPendingBytes) {
    if (c.Fd == candidate_ && admitted_) link_.failure_ = "der Mitspieler nimmt nichts mehr an";
    Drop(c.Fd);
    return;
  }
  if (c.Out.empty() && c.PageLeft == 0 && c.Is == State::Closing && !c.Finished) {
    ::shutdown(c.Fd, SHUT_WR);
    c.Finished = true;
    c.DeadlineNs = std::min(c.DeadlineNs, HostMonotonicNs() + kFinishNs);
  }
  Watch(c);
}

void PageDoor::Watch(Connection& c) {
  epoll_event event{};
  const bool pending = !c.Out.empty() || c.PageLeft > 0;
  event.events = EPOLLIN | EPOLLRDHUP | (pending ? static_cast<unsigned>(EPOLLOUT) : 0u);
  event.data.fd = c.Fd;
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.Fd, &event);
}

void PageDoor::Drop(int fd) {
  if (fd == candidate_) {
    candidate_ = -1;
    if (!admitted_) meeting_.reset();
  }
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  connections_.erase(fd);
}

void PageDoor::ArmTimer() {
  std::int64_t next = -1;
  for (const auto& [fd, c] : connections_) {
    if (admitted_ && fd == candidate_) continue;
    if (next < 0 || c.DeadlineNs < next) next = c.DeadlineNs;
  }
  itimerspec when{};
  if (next >= 0) {
    // (at least a nanosecond: zero would disarm it)
    next = std::max<std::int64_t>(next, 1);
    when.it_value.tv_sec = static_cast<time_t>(next / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(next % 1'000'000'000);
  }
  ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

// ---- Letting the guest in ----

PeerLink& PageDoor::Admit(const Welcome& welcome, const std::string& recording) {
  admitted_ = true;
  link_.Send(welcome);
  for (std::size_t at = 0; at < recording.size(); at += kRecordingPartBytes) {
    link_.Send(RecordingPart{.Bytes = recording.substr(at, kRecordingPartBytes)});
  }
  return link_;
}

void PageDoor::Shut() {
  if (candidate_ >= 0) {
    const auto found = connections_.find(candidate_);
    if (found != connections_.end()) SendAway(found->second, {});
  }
  candidate_ = -1;
  meeting_.reset();
}

// ---- PageLink ----

void PageLink::Send(const Message& message) {
  if (closed_ || !door_.meeting_ || door_.candidate_ < 0) return;
  const auto found = door_.connections_.find(door_.candidate_);
  if (found == door_.connections_.end()) return;
  door_.SendFrame(found->second, door_.meeting_->Link().Seal(message).Bytes);
  door_.Write(found->second);
}

std::optional<Message> PageLink::Receive() {
  door_.Pump();
  if (!failure_.empty() || inbox_.empty()) return std::nullopt;
  Message message = std::move(inbox_.front());
  inbox_.pop_front();
  return message;
}

int PageLink::WakeFd() const { return door_.epoll_; }

void PageLink::Close() {
  if (closed_) return;
  closed_ = true;
  const auto found = door_.connections_.find(door_.candidate_);
  if (found == door_.connections_.end()) return;
  found->second.Out += CloseFrame(kCloseNormal);
  found->second.Is = PageDoor::State::Closing;
  found->second.DeadlineNs = HostMonotonicNs() + kLingerNs;
  door_.Write(found->second);
}

}  // namespace kamrel::platform::net
