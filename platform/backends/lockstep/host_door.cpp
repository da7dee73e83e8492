/*
 * Opens the three ways in around one shared meeting and gathers their wake descriptors and a timer
 * into a single epoll descriptor, so that a caller waits on one thing. Until a guest is in,
 * Service() serves the ways, ticks the meeting and rearms the timer, and returns true once the
 * meeting has measured a guest. Admit() then wraps the link of the way that guest came by. From
 * there on Link::Receive() keeps the ways served as well.
 */
#include "platform/backends/lockstep/host_door.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>

#include "platform/backends/lockstep/reachable_address.h"
#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

std::unique_ptr<HostDoor> HostDoor::Open(std::uint16_t port, ProgramIdentity identity,
                                         std::string page, std::string& error,
                                         PagePatience patience, WatchPatience watch_patience) {
  // From here on the destructor tidies up after any early return: ways not yet opened are null and
  // descriptors not yet made are -1.
  std::unique_ptr<HostDoor> door(new HostDoor(port, std::move(identity)));
  door->enet_ = EnetDoor::Open(port, door->meeting_, error);
  if (!door->enet_) return nullptr;
  door->page_ = PageDoor::Open(port, door->meeting_, std::move(page), error, patience);
  if (!door->page_) return nullptr;
  door->watch_ = WatchDoor::Open(door->meeting_.Identity(), door->meeting_.Code().CodeSalt(), error,
                                 watch_patience);
  if (!door->watch_) return nullptr;
  door->page_->PassWatchers(*door->watch_);
  door->epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  door->timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (door->epoll_ < 0 || door->timer_ < 0) {
    error = "das Netz lässt sich nicht einrichten";
    return nullptr;
  }
  for (const int fd :
       {door->enet_->WakeFd(), door->page_->WakeFd(), door->watch_->WakeFd(), door->timer_}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    ::epoll_ctl(door->epoll_, EPOLL_CTL_ADD, fd, &event);
  }
  return door;
}

HostDoor::HostDoor(std::uint16_t port, ProgramIdentity identity)
    : port_(port), meeting_(std::move(identity)), address_(ReachableAddress()) {}

HostDoor::~HostDoor() {
  // Close() forwards to the link that came from one of the ways, so it must run while they still
  // stand.
  if (link_) link_->Close();
  // The ways go first: what they send on leaving goes through ENet and the sockets.
  enet_.reset();
  page_.reset();
  watch_.reset();
  if (timer_ >= 0) ::close(timer_);
  if (epoll_ >= 0) ::close(epoll_);
}

void HostDoor::ServeWays() {
  std::uint64_t expirations = 0;
  // Reading clears the expiry, which would otherwise keep the epoll descriptor readable; the
  // descriptor does not block, so the loop ends when nothing is left.
  while (::read(timer_, &expirations, sizeof(expirations)) > 0) {
  }
  enet_->Serve();
  page_->Serve();
  watch_->Serve();
}

// A negative next tick leaves `when` zero, which disarms the timer. A tick at 0 is raised to 1 ns
// for the same reason. 2'500'000'000 becomes 2 s and 500'000'000 ns.
void HostDoor::ArmTimer() {
  itimerspec when{};
  const std::int64_t next = meeting_.NextTickNs();
  if (next >= 0) {
    when.it_value.tv_sec = static_cast<time_t>(std::max<std::int64_t>(next, 1) / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(std::max<std::int64_t>(next, 1) % 1'000'000'000);
  }
  ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

bool HostDoor::Service() {
  if (link_ || meeting_.Alone()) {
    ServeWays();
    return false;
  }
  ServeWays();
  // Ticks after the ways are served, so that the timer is armed from what has just come in.
  meeting_.Tick(HostMonotonicNs());
  ArmTimer();
  return meeting_.Measured();
}

DoorState HostDoor::State() const {
  return {.Address = address_,
          .Port = port_,
          .PageAddress =
              page_->HasPage() ? "http://" + address_ + ":" + std::to_string(port_) + "/" : "",
          .Code = Code().Spoken(),
          .WatchCode = watch_->Code().Spoken(),
          .Watching = static_cast<int>(watch_->Watching()),
          .Typing = meeting_.Typing(),
          .TurnedAway = meeting_.LastTurnedAway()};
}

PeerLink& HostDoor::Admit(const Welcome& welcome, const std::string& recording) {
  // Settled before meeting_.Admit(), so the choice does not hang on the candidate that call leaves
  // behind.
  const bool by_page = page_->Holds(meeting_.Candidate());
  SealedLink sealed = meeting_.Admit(welcome, recording);
  PeerLink& inner = by_page ? page_->Admit(std::move(sealed)) : enet_->Admit(std::move(sealed));
  // Service() no longer ticks once link_ is set, so a timer left armed would only wake the caller
  // for nothing.
  const itimerspec off{};
  ::timerfd_settime(timer_, 0, &off, nullptr);
  link_ = std::make_unique<Link>(*this, inner);
  return *link_;
}

void HostDoor::Shut() { meeting_.Shut(); }

std::optional<Message> HostDoor::Link::Receive() {
  // The other way is told the game is taken, and serves its page, meanwhile.
  door_.ServeWays();
  return inner_.Receive();
}

}  // namespace kamrel::platform::net
