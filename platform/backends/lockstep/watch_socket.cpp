/*
 * Opens a nonblocking TCP connection, upgrades it to a WebSocket by hand, and then carries binary
 * messages both ways. Outgoing frames are masked into out_, which Write drains as far as the
 * socket takes them. Incoming bytes go through Read into frames_, and finished binary messages
 * wait in in_ for Take. A failure or the host's close sets closed_ but leaves the descriptor open
 * until Close, so messages that came before the end can still be taken.
 */
#include "platform/backends/lockstep/watch_socket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/backends/lockstep/http_request.h"
#include "platform/backends/lockstep/session_keys.h"
#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

namespace {

// One budget for trying every address and for the handshake together. It starts after the name has
// been looked up.
constexpr std::int64_t kConnectNs = 5'000'000'000;
constexpr std::size_t kReadBytes = 4096;
// Read counts each pass as a full buffer, so this allows at most 16 calls of recv, however short
// the reads are.
constexpr std::size_t kReadShare = 64 * 1024;
// What waits to go to the host: a watcher says little, and a host that
// takes nothing for this long is gone.
constexpr std::size_t kMaxOutBytes = 64 * 1024;

// Rounds up, so that poll does not return just before the deadline: 1'500'000 ns become 2 ms, not
// 1. A deadline already past gives 0, which makes poll look once without waiting.
int PollMs(std::int64_t ns) {
  return static_cast<int>(std::clamp<std::int64_t>((ns + 999'999) / 1'000'000, 0, 60'000));
}

// Waits for `events` on `fd` until `until` (the host's clock); false when the time ran out.
bool AwaitFd(int fd, short events, std::int64_t until) {
  for (;;) {
    pollfd ready{fd, events, 0};
    // The time left is worked out anew on each pass, so an interrupting signal does not lengthen
    // the wait.
    const int got = ::poll(&ready, 1, PollMs(until - HostMonotonicNs()));
    // An error or a hangup on the descriptor ends the wait with true as well. The caller must
    // still ask the socket how it stands, as Connect does with SO_ERROR.
    if (got > 0) return true;
    if (got == 0 || (got < 0 && errno != EINTR) || HostMonotonicNs() >= until) return false;
  }
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: tolower is undefined for a negative char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The value of header `name` in an answer's head, or nothing.
std::optional<std::string> HeaderOf(const std::string& head, std::string_view name) {
  // Starts at the first line break, which skips the status line. `name` has to be given in lower
  // case, since only the header's side is lowered.
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2, end = head.find("\r\n", start);
    const std::string line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos && Lower(line.substr(0, colon)) == name) {
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      // For a value of blanks alone the search finds nothing, and npos + 1 wraps to 0, so the
      // result is an empty string.
      value.erase(value.find_last_not_of(" \t") + 1);
      return value;
    }
    at = end;
  }
  return std::nullopt;
}

// A client must mask each frame with a fresh, unpredictable value. The byte order of the copy does
// not matter, since the mask travels in the frame itself.
std::uint32_t Mask() {
  const Challenge random = MakeChallenge();
  std::uint32_t mask = 0;
  std::memcpy(&mask, random.data(), sizeof(mask));
  return mask;
}

}  // namespace

std::unique_ptr<WatchSocket> WatchSocket::Connect(const std::string& host, std::uint16_t port,
                                                  std::string& error) {
  const std::string where = host + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    error = "„" + host + "“ ist kein bekannter Rechner";
    return nullptr;
  }
  const std::int64_t until = HostMonotonicNs() + kConnectNs;
  int fd = -1;
  for (const addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
    fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) continue;
    int failure = 0;
    socklen_t size = sizeof(failure);
    // A nonblocking connect normally reports EINPROGRESS. The socket becomes writable once the
    // attempt is over, well or badly, and SO_ERROR then tells which.
    if ((::connect(fd, at->ai_addr, at->ai_addrlen) != 0 && errno != EINPROGRESS) ||
        !AwaitFd(fd, POLLOUT, until) ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0) {
      ::close(fd);
      // Back to -1, so that the loop goes on to the next address.
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) {
    error = "auf " + where + " wartet kein Gastgeber";
    return nullptr;
  }
  // From here the object owns the descriptor, and each early return below closes it through the
  // destructor.
  std::unique_ptr<WatchSocket> socket(new WatchSocket(fd));
  const std::string key = WebSocketKey(MakeChallenge());
  socket->out_ = "GET /?watch HTTP/1.1\r\nHost: " + where +
                 "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                 "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  std::string head;
  // Each pass first pushes out what is left of the request. The size check bounds what an answer
  // without a blank line can make this collect.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() <= kMaxHeadBytes) {
    socket->Write();
    if (!AwaitFd(fd, POLLIN, until)) break;
    char bytes[kReadBytes];
    const ssize_t got = ::recv(fd, bytes, sizeof(bytes), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (got > 0) head.append(bytes, static_cast<std::size_t>(got));
  }
  const std::size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) {
    error = "auf " + where + " antwortet kein KAMREL";
    return nullptr;
  }
  const std::string status = head.substr(0, head.find("\r\n"));
  // Asked before the test for 101, so that a full host gets a message of its own.
  if (status.starts_with("HTTP/1.1 503")) {
    error = "der Gastgeber auf " + where + " hat zu viele Verbindungen; gleich noch einmal";
    return nullptr;
  }
  // The status alone is not enough: the accept value shows that the other side worked with this
  // very key. A missing header compares unequal and is refused too. `end + 2` keeps the line break
  // of the last header.
  if (!status.starts_with("HTTP/1.1 101") ||
      HeaderOf(head.substr(0, end + 2), "sec-websocket-accept") != WebSocketAccept(key)) {
    error = "auf " + where + " antwortet kein KAMREL, das Zuschauer annimmt";
    return nullptr;
  }
  // The host's first frames may have come in the same read as the head. They have to be fed before
  // Read receives more, or the stream would be out of order.
  socket->frames_.Feed(std::string_view(head).substr(end + 4));
  socket->Read();
  return socket;
}

WatchSocket::~WatchSocket() { Close(); }

// May be called again: the second call finds fd_ at -1. The payload is status 1000, normal
// closure, high byte first (0x03E8). It gets one attempt at sending and no wait.
void WatchSocket::Close() {
  if (fd_ < 0) return;
  if (!closed_) {
    Put(WsOpcode::Close, std::string("\x03\xE8", 2));
    Write();
  }
  ::close(fd_);
  fd_ = -1;
  closed_ = true;
}

void WatchSocket::Put(WsOpcode opcode, const std::string& payload) {
  if (closed_) return;
  out_ += EncodeWsFrame(opcode, payload, Mask());
  // The bound is on what is still unsent, so a host that keeps reading does not reach it by the
  // total sent.
  if (out_.size() > kMaxOutBytes) closed_ = true;
}

void WatchSocket::Send(const std::string& frame) {
  Put(WsOpcode::Binary, frame);
  Write();
}

void WatchSocket::Write() {
  while (!out_.empty() && fd_ >= 0) {
    // MSG_NOSIGNAL turns a broken connection into an error here instead of a SIGPIPE that could
    // end the process.
    const ssize_t sent = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      // A full socket buffer is no failure: the rest stays in out_ and goes with the next Send or
      // Read.
      if (sent < 0 && errno != EAGAIN && errno != EINTR) closed_ = true;
      break;
    }
    // A send may take part of a frame, so just the bytes taken are dropped and the next send goes
    // on from there.
    out_.erase(0, static_cast<std::size_t>(sent));
  }
}

void WatchSocket::Read() {
  if (closed_) return;
  char bytes[kReadBytes];
  // A bounded share at a time: what is left wakes the wait again.
  for (std::size_t read = 0; read < kReadShare; read += sizeof(bytes)) {
    const ssize_t got = ::recv(fd_, bytes, sizeof(bytes), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      closed_ = true;
      break;
    }
    if (got < 0) break;
    frames_.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
  }
  // Runs even if the loop above has just set closed_, so whole messages received before the end
  // still reach in_.
  while (std::optional<WsReader::Message> message = frames_.Next()) {
    switch (message->Opcode) {
      case WsOpcode::Binary: in_.push_back(std::move(message->Payload)); break;
      // A pong carries the ping's payload back unchanged. Put only queues it, and the Write at the
      // end sends it.
      case WsOpcode::Ping: Put(WsOpcode::Pong, message->Payload); break;
      case WsOpcode::Close: closed_ = true; break;
      case WsOpcode::Pong:
      case WsOpcode::Text:
      case WsOpcode::Continuation: break;
    }
  }
  // A host that sends what is no WebSocket is no host to watch.
  if (!frames_.Error().empty()) closed_ = true;
  Write();
}

std::optional<std::string> WatchSocket::Take() {
  // The socket is read only when the queue is empty, so waiting frames go out first, in order, one
  // for each call.
  if (in_.empty()) Read();
  if (in_.empty()) return std::nullopt;
  std::string frame = std::move(in_.front());
  in_.pop_front();
  return frame;
}

void WatchSocket::Await(std::int64_t ns) {
  // A frame already queued ends the wait before it begins. Otherwise the caller could sleep
  // although there is something to take.
  if (!in_.empty() || closed_ || fd_ < 0) return;
  AwaitFd(fd_, POLLIN, HostMonotonicNs() + ns);
  Read();
}

}  // namespace kamrel::platform::net
