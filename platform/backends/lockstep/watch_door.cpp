/*
 * Serves the watchers of a game over WebSocket frames, with one epoll set and one timer. Adopt
 * takes a connected socket and sends the challenge in the clear; a sealed join then moves the
 * watcher from AtDoor to Watching, where Feed sends the log from its cursor on, and Leaving only
 * drains the last words. Methods append to Out, and Write alone hands it to the socket. Serve
 * reads, feeds, checks deadlines and sets the timer again. Close erases the watcher, so a
 * reference held across Read must be looked up anew.
 */
#include "platform/backends/lockstep/watch_door.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

namespace {

constexpr std::size_t kReadBytes = 4096;
// One Read takes at most 16 chunks of 4096 bytes, so a busy watcher cannot keep the others
// waiting.
constexpr std::size_t kReadShare = 64 * 1024;
constexpr int kEventsAtOnce = 64;
// A watcher let go has this long to read its last word.
constexpr std::int64_t kLeavingNs = 2'000'000'000;
// How long the end of the game may take to leave when the host ends.
constexpr std::int64_t kLingerNs = 1'000'000'000;
// What the kernel holds for one watcher.
constexpr int kSocketBufferBytes = 64 * 1024;
constexpr std::size_t kAddressesKept = 256;
constexpr std::int64_t kSecondNs = 1'000'000'000;

constexpr std::uint16_t kCloseNormal = 1000;
constexpr std::uint16_t kCloseRefused = 1008;

// The status goes high byte first: 1000 is 0x03E8 and leaves as 03 E8.
std::string CloseFrame(std::uint16_t status) {
  std::string payload;
  payload += static_cast<char>(status >> 8);
  payload += static_cast<char>(status & 0xFF);
  return EncodeWsFrame(WsOpcode::Close, payload);
}

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::unique_ptr<WatchDoor> WatchDoor::Open(ProgramIdentity identity, const Salt& salt,
                                           std::string& error, WatchPatience patience) {
  const JoinCode code = JoinCode::Make();
  SessionKey key{};
  // Derived before any descriptor is opened, so a failure here has nothing to close.
  if (!DeriveWatchKey(code, salt, key)) {
    error = "zu wenig Speicher für den Schlüssel der Zuschauer";
    return nullptr;
  }
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (epoll < 0 || timer < 0) {
    if (epoll >= 0) ::close(epoll);
    if (timer >= 0) ::close(timer);
    error = "das Netz lässt sich nicht einrichten";
    return nullptr;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = timer;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, timer, &event);
  // From here the door owns both descriptors, and its destructor closes them.
  return std::unique_ptr<WatchDoor>(
      new WatchDoor(epoll, timer, std::move(identity), salt, key, code, patience));
}

WatchDoor::WatchDoor(int epoll, int timer, ProgramIdentity identity, const Salt& salt,
                     const SessionKey& key, const JoinCode& code, WatchPatience patience)
    : epoll_(epoll),
      timer_(timer),
      identity_(std::move(identity)),
      salt_(salt),
      key_(key),
      code_(code),
      patience_(patience) {
  // The first change since the last beat arms the timer; later ones find dirty_ set and travel
  // with the same beat. The callback holds `this`, so the door must not move in memory.
  log_.OnChange([this] {
    if (dirty_) return;
    dirty_ = true;
    if (Watching() > 0) ArmTimer(HostMonotonicNs());
  });
}

WatchDoor::~WatchDoor() {
  // The end of the game goes to whoever takes it now: a watcher that
  // stands far behind may never see it.
  const std::int64_t until = HostMonotonicNs() + kLingerNs;
  // Each round feeds, writes and then polls the sockets that still hold bytes. It ends when every
  // queue is empty or the linger time is up.
  for (;;) {
    std::vector<pollfd> waiting;
    for (auto& [fd, w] : watchers_) {
      if (w.Is == State::Watching) Feed(w, HostMonotonicNs(), true);
      // The normal close is only for a watcher that has been sent the whole of a finished log;
      // Leaving keeps it from being fed again.
      if (w.Is == State::Watching && w.Cursor == log_.Bytes().size() && log_.Over()) {
        w.Out += CloseFrame(kCloseNormal);
        w.Is = State::Leaving;
      }
      Write(w);
      if (!w.Out.empty()) waiting.push_back({fd, POLLOUT, 0});
    }
    const std::int64_t now = HostMonotonicNs();
    if (waiting.empty() || now >= until) break;
    // The added millisecond rounds up: with 0.4 ms left the wait is 1 ms, not a zero that would
    // spin. The cap of 50 ms makes the loop look at all watchers again.
    const int wait_ms = static_cast<int>(std::min<std::int64_t>((until - now) / 1'000'000 + 1, 50));
    if (::poll(waiting.data(), waiting.size(), wait_ms) < 0) break;
  }
  for (auto& [fd, w] : watchers_) ::close(fd);
  ::close(timer_);
  ::close(epoll_);
}

std::size_t WatchDoor::Watching() const {
  return static_cast<std::size_t>(std::count_if(
      watchers_.begin(), watchers_.end(), [](auto& e) { return e.second.Is == State::Watching; }));
}

std::size_t WatchDoor::AtDoor() const {
  return static_cast<std::size_t>(std::count_if(
      watchers_.begin(), watchers_.end(), [](auto& e) { return e.second.Is == State::AtDoor; }));
}

std::size_t WatchDoor::AtDoorFrom(const std::string& from) const {
  return static_cast<std::size_t>(std::count_if(watchers_.begin(), watchers_.end(), [&](auto& e) {
    return e.second.Is == State::AtDoor && e.second.From == from;
  }));
}

// ---- Who comes ----

void WatchDoor::Adopt(int fd, std::string from, std::string out, std::string in) {
  const std::int64_t now = HostMonotonicNs();
  // Counted before the newcomer enters the table, so it does not count itself, and before `from`
  // is moved away.
  const bool room = AtDoor() < kMaxAtDoor && AtDoorFrom(from) < kMaxAtDoorPerAddress;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof(kSocketBufferBytes));
  Watcher& w = watchers_[fd];
  w.Fd = fd;
  w.From = std::move(from);
  // What the caller passes in `out` stands first in the queue, ahead of every frame appended
  // below.
  w.Out = std::move(out);
  w.HeardNs = now;
  w.NextAskNs = now + patience_.AtDoorNs / 4;
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  if (!room || Watching() >= kMaxWatchers) {
    Send(w, ClearWatchFrame(WatchRefusal{.Why = WatchRefusal::Reason::Full}));
    Leave(w, now);
    Write(w);
    return;
  }
  const Challenge connection = MakeChallenge();
  // The fresh challenge gives each connection its own key. The seal must exist before anything is
  // read, because AtTheDoor opens the first binary frame with it.
  w.Seal.emplace(ConnectionKey(key_, connection), 0);
  Send(w, ClearWatchFrame(WatchHello{.Version = identity_.Version,
                                     .Build = identity_.Build,
                                     .CodeSalt = salt_,
                                     .Connection = connection}));
  // Bytes that came before the adoption go into the reader ahead of what the socket still holds,
  // which keeps the stream in order.
  w.Frames.Feed(in);
  Read(w, now);
  // Read may have closed the socket and erased `w`, so the watcher is looked up again.
  if (const auto found = watchers_.find(fd); found != watchers_.end()) Write(found->second);
  ArmTimer(now);
}

// Expects a non-blocking socket: the loop reads until recv has nothing more to give. `fd` is
// copied because `w` is gone after Close.
void WatchDoor::Read(Watcher& w, std::int64_t now) {
  const int fd = w.Fd;
  char bytes[kReadBytes];
  // A bounded share each time: what is left wakes the wait again.
  for (std::size_t read = 0; read < kReadShare; read += sizeof(bytes)) {
    const ssize_t got = ::recv(fd, bytes, sizeof(bytes), 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      // Gone: killed, closed, or it left.
      Close(fd);
      return;
    }
    if (got < 0) break;
    // A leaving watcher's bytes are still taken from the socket, or epoll would keep reporting
    // them, but nobody reads them.
    if (w.Is != State::Leaving)
      w.Frames.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
  }
  // A refusal or dismissal inside the loop sets Leaving, and whatever messages remain are left
  // unhandled.
  while (w.Is != State::Leaving) {
    std::optional<WsReader::Message> message = w.Frames.Next();
    if (!message) break;
    w.HeardNs = now;
    while (!w.Recent.empty() && w.Recent.front() <= now - kSecondNs) w.Recent.pop_front();
    // Recent holds the arrival times of the last second. Messages taken in one call share one
    // `now`, so a burst counts in full, and pings and pongs count too.
    w.Recent.push_back(now);
    if (w.Recent.size() > kMaxFramesPerSecond) return Dismiss(w, WatchEnd::Reason::Refused, now);
    switch (message->Opcode) {
      case WsOpcode::Ping: w.Out += EncodeWsFrame(WsOpcode::Pong, message->Payload); break;
      case WsOpcode::Pong: break;
      case WsOpcode::Close: return Close(fd);
      case WsOpcode::Binary: FromWatcher(w, message->Payload, now); break;
      case WsOpcode::Text:
      case WsOpcode::Continuation: return Dismiss(w, WatchEnd::Reason::Refused, now);
    }
  }
  // Over 1 KiB, or no WebSocket: the stream cannot be read on.
  if (w.Is != State::Leaving && !w.Frames.Error().empty()) {
    Dismiss(w, WatchEnd::Reason::Refused, now);
  }
}

void WatchDoor::FromWatcher(Watcher& w, const std::string& frame, std::int64_t now) {
  if (w.Is == State::AtDoor) return AtTheDoor(w, frame, now);
  const WatchSeal::Opening opening = w.Seal->Open(BytesOf(frame));
  const auto* seen = opening.Message ? std::get_if<WatchSeen>(&*opening.Message) : nullptr;
  // Where its program stands is all a watcher may say: no input, no frame
  // of anybody else's, none twice.
  if (seen == nullptr) return Dismiss(w, WatchEnd::Reason::Refused, now);
  // The claim can neither run ahead of the horizon nor go back. With the horizon at 5 s, a claim
  // of 9 s counts as 5 s, and a later claim of 3 s leaves it there.
  w.SeenNs = std::max(w.SeenNs, std::min(seen->AtNs, log_.HorizonNs()));
}

void WatchDoor::AtTheDoor(Watcher& w, const std::string& frame, std::int64_t now) {
  using Proof = WatchSeal::Opening::Proof;
  const WatchSeal::Opening opening = w.Seal->Open(BytesOf(frame));
  if (opening.What == Proof::Unlawful) return Refuse(w, WatchRefusal::Reason::TooMany, now);
  if (opening.What == Proof::Nothing) {
    // A seal that does not open: the key of another code.
    if (wrong_from_.size() >= kAddressesKept) wrong_from_.clear();
    // This count belongs to the address and carries over to its next connection, while TriesLeft
    // belongs to this connection alone. The address is checked first, so Barred wins when both run
    // out.
    if (++wrong_from_[w.From] >= kWrongCodesPerAddress) {
      return Refuse(w, WatchRefusal::Reason::Barred, now);
    }
    if (--w.TriesLeft <= 0) return Refuse(w, WatchRefusal::Reason::TooMany, now);
    Send(w, ClearWatchFrame(WatchRefusal{.Why = WatchRefusal::Reason::WrongCode,
                                         .TriesLeft = static_cast<std::uint8_t>(w.TriesLeft)}));
    return;
  }
  // Relies on Open setting Message whenever the proof is neither Unlawful nor Nothing.
  const auto* join = std::get_if<WatchJoin>(&*opening.Message);
  if (join == nullptr) return Refuse(w, WatchRefusal::Reason::TooMany, now);
  if (join->Version != identity_.Version || join->Build != identity_.Build) {
    return Refuse(w, WatchRefusal::Reason::Version, now);
  }
  // Adopt checked the number of watchers too, but others may have been let in while this one was
  // typing its code.
  if (Watching() >= kMaxWatchers || log_.Overflowed()) {
    return Refuse(w, WatchRefusal::Reason::Full, now);
  }
  Let(w, now);
}

void WatchDoor::Let(Watcher& w, std::int64_t now) {
  w.Is = State::Watching;
  // The newcomer starts level with the horizon. Counted from the start of the game, joining late
  // would make it look far behind before it had reported anything.
  w.SeenNs = log_.HorizonNs();
  // Sealed ahead of the first part of the log, so the welcome is also the first sealed frame to go
  // out.
  Send(w, w.Seal->Seal(WatchWelcome{.StartNs = log_.HorizonNs(),
                                    .LogBytes = static_cast<std::uint32_t>(log_.Bytes().size()),
                                    .HeaderBytes = static_cast<std::uint32_t>(log_.HeaderBytes()),
                                    .OwnPointer = log_.OwnPointer()}));
  Feed(w, now, true);
}

void WatchDoor::Refuse(Watcher& w, WatchRefusal::Reason why, std::int64_t now) {
  ++dismissed_;
  // Goes in the clear, because someone at the door may not hold the key. Like Dismiss, this only
  // queues; the caller has to call Write.
  Send(w, ClearWatchFrame(WatchRefusal{.Why = why}));
  Leave(w, now);
}

void WatchDoor::Dismiss(Watcher& w, WatchEnd::Reason why, std::int64_t now) {
  ++dismissed_;
  // Only a watcher let in gets a sealed reason; one still at the door gets just the close frame.
  if (w.Is == State::Watching) {
    Send(w, w.Seal->Seal(WatchEnd{.Why = why}));
  }
  Leave(w, now);
}

void WatchDoor::Leave(Watcher& w, std::int64_t now) {
  // The close frame must be the last thing queued, and Leaving stops Feed from being called for
  // this watcher.
  w.Out += CloseFrame(kCloseRefused);
  w.Is = State::Leaving;
  w.LeaveByNs = now + kLeavingNs;
}

// ---- What goes ----

void WatchDoor::Send(Watcher& w, const std::string& frame) {
  w.Out += EncodeWsFrame(WsOpcode::Binary, frame);
}

// Queues log from the cursor on. Without `beat` only log bytes go; with it, a watcher that has the
// whole log may get an empty part carrying the horizon and hash.
void WatchDoor::Feed(Watcher& w, std::int64_t now, bool beat) {
  const std::string& log = log_.Bytes();
  const auto part = [&](std::size_t size) {
    WatchPart p{.Offset = static_cast<std::uint32_t>(w.Cursor),
                .Bytes = log.substr(w.Cursor, size),
                .Through = static_cast<std::uint32_t>(log.size()),
                .HorizonNs = log_.HorizonNs()};
    // A hash goes along only when it is newer than the last one sent, so each is sent once to a
    // watcher.
    if (log_.HashAtNs() > w.SentHashAtNs) {
      p.HashAtNs = w.SentHashAtNs = log_.HashAtNs();
      p.Hash = log_.Hash();
    }
    w.Cursor += p.Bytes.size();
    w.SentHorizonNs = p.HorizonNs;
    w.SentNs = now;
    Send(w, w.Seal->Seal(p));
  };
  bool sent = false;
  // The queue is measured before each part, so it can pass kQueueBytes by one part at most. The
  // cursor remembers where to go on.
  while (w.Out.size() < kQueueBytes && w.Cursor < log.size()) {
    part(std::min(kWatchPartBytes, log.size() - w.Cursor));
    sent = true;
  }
  if (sent || !beat || w.Cursor < log.size() || w.Out.size() >= kQueueBytes) return;
  // An empty part needs a reason: a moved horizon, a newer hash, or a silence of kKeepAliveNs.
  if (log_.HorizonNs() != w.SentHorizonNs || log_.HashAtNs() > w.SentHashAtNs ||
      now - w.SentNs >= kKeepAliveNs) {
    part(0);
  }
}

void WatchDoor::Write(Watcher& w) {
  while (!w.Out.empty()) {
    const ssize_t sent = ::send(w.Fd, w.Out.data(), w.Out.size(), MSG_NOSIGNAL);
    // A full socket buffer or an error ends the loop, and the unsent rest stays at the front of
    // Out. A broken connection is noticed by Read.
    if (sent <= 0) break;
    w.Out.erase(0, static_cast<std::size_t>(sent));
  }
  // Once the last byte is out only the sending side is shut, so the watcher can read to the end.
  // Its own close then reaches Read as zero bytes; Finished keeps this to one time.
  if (w.Is == State::Leaving && w.Out.empty() && !w.Finished) {
    ::shutdown(w.Fd, SHUT_WR);
    w.Finished = true;
  }
  // A watcher with more of the log to come is woken for as soon as its
  // socket takes more: one catching up gets the game at the pace of its
  // link, not a queue's worth a beat.
  const bool more = w.Is == State::Watching && w.Cursor < log_.Bytes().size();
  // EPOLLOUT is asked for only while something waits to go, since an idle socket is nearly always
  // writable and would wake the loop without end.
  epoll_event event{};
  event.events =
      EPOLLIN | EPOLLRDHUP | (w.Out.empty() && !more ? 0u : static_cast<unsigned>(EPOLLOUT));
  event.data.fd = w.Fd;
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, w.Fd, &event);
}

void WatchDoor::Close(int fd) {
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  // What came and was not read would turn the close into a reset, and
  // the last word sent with it would be lost.
  char bytes[kReadBytes];
  while (::recv(fd, bytes, sizeof(bytes), MSG_DONTWAIT) > 0) {
  }
  ::close(fd);
  watchers_.erase(fd);
}

// ---- Time ----

void WatchDoor::Serve() {
  std::uint64_t expirations = 0;
  // Reading clears the expiry; unread, it would keep the epoll set readable.
  while (::read(timer_, &expirations, sizeof(expirations)) > 0) {
  }
  // Forgotten so that ArmTimer sets the timer again even if the next time comes out the same.
  armed_for_ = -1;
  std::int64_t now = HostMonotonicNs();
  epoll_event events[kEventsAtOnce];
  const int ready = ::epoll_wait(epoll_, events, kEventsAtOnce, 0);
  for (int i = 0; i < ready; ++i) {
    const int fd = events[i].data.fd;
    if (fd == timer_) continue;
    auto found = watchers_.find(fd);
    if (found == watchers_.end()) continue;
    if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
      Read(found->second, now);
      found = watchers_.find(fd);
      if (found == watchers_.end()) continue;
    }
    Watcher& w = found->second;
    if (w.Is == State::Watching) Feed(w, now, false);
    Write(w);
  }
  now = HostMonotonicNs();
  // Beats are at least kBeatNs apart, however often the log changes in between.
  if (now >= next_beat_ && (dirty_ || Watching() > 0)) {
    dirty_ = false;
    next_beat_ = now + kBeatNs;
    for (auto& [fd, w] : watchers_) {
      if (w.Is != State::Watching) continue;
      Feed(w, now, true);
      Write(w);
    }
  }
  Deadlines(now);
  ArmTimer(now);
}

void WatchDoor::Deadlines(std::int64_t now) {
  std::vector<int> fds;
  // The descriptors are copied first, because Close erases from the map that would otherwise be
  // walked.
  for (const auto& [fd, w] : watchers_) fds.push_back(fd);
  for (const int fd : fds) {
    const auto found = watchers_.find(fd);
    if (found == watchers_.end()) continue;
    Watcher& w = found->second;
    switch (w.Is) {
      case State::AtDoor:
        if (now - w.HeardNs >= patience_.AtDoorNs) {
          Close(fd);
        } else if (now >= w.NextAskNs) {
          // Any word back will do: a browser answers a ping by itself.
          w.Out += EncodeWsFrame(WsOpcode::Ping, "");
          // With a patience of 20 s, a silent peer is pinged at about 5, 10 and 15 s and closed at
          // 20 s. An answer moves HeardNs and starts the 20 s afresh.
          w.NextAskNs = now + patience_.AtDoorNs / 4;
          Write(w);
        }
        break;
      case State::Watching:
        // Once the end is in the log nobody is behind: the watcher runs to
        // it by itself (the host's way out passes its waits at once, and
        // its clock leaps).
        if (now - w.HeardNs >= patience_.SilentNs) {
          Dismiss(w, WatchEnd::Reason::Silent, now);
          Write(w);
        } else if (!log_.Over() && log_.HorizonNs() - w.SeenNs >= patience_.BehindNs) {
          Dismiss(w, WatchEnd::Reason::Behind, now);
          Write(w);
        } else if (log_.Overflowed()) {
          Dismiss(w, WatchEnd::Reason::TooLong, now);
          Write(w);
        }
        break;
      case State::Leaving:
        if (now >= w.LeaveByNs) Close(fd);
        break;
    }
  }
}

void WatchDoor::ArmTimer(std::int64_t now) {
  // -1 stands for no deadline at all, as when nobody is connected.
  std::int64_t next = -1;
  const auto sooner = [&next](std::int64_t at) { next = next < 0 ? at : std::min(next, at); };
  for (const auto& [fd, w] : watchers_) {
    switch (w.Is) {
      case State::AtDoor:
        sooner(w.NextAskNs);
        sooner(w.HeardNs + patience_.AtDoorNs);
        break;
      case State::Watching:
        // With a change pending the next beat is due, otherwise the keep-alive. Being behind and
        // an overflowing log get no time of their own: Deadlines looks at them whenever Serve
        // runs.
        sooner(dirty_ ? next_beat_ : w.SentNs + kKeepAliveNs);
        sooner(w.HeardNs + patience_.SilentNs);
        break;
      case State::Leaving: sooner(w.LeaveByNs); break;
    }
  }
  // A time already past becomes one nanosecond from now, which fires at once.
  if (next >= 0) next = std::max(next, now + 1);
  if (next == armed_for_) return;
  armed_for_ = next;
  itimerspec when{};
  // Split into seconds and the rest: 2'500'000'000 becomes 2 s and 500'000'000 ns. Without a
  // deadline `when` stays zero, which disarms the timer.
  if (next >= 0) {
    when.it_value.tv_sec = static_cast<time_t>(next / kSecondNs);
    when.it_value.tv_nsec = static_cast<long>(next % kSecondNs);
  }
  ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

}  // namespace kamrel::platform::net
