#include "platform/backends/lockstep/waiting_room.h"

#include <algorithm>

namespace kamrel::platform::net {

namespace {

// ENet wants to be served now and then even when nothing comes: its pings
// and their answers go out from there.
constexpr std::int64_t kServeEveryNs = 100'000'000;

}  // namespace

void WaitingRoom::Attach(Platform& platform) {
  platform_ = &platform;
  next_tap_ = platform.SetInputTap(this);
  inner_.Attach(platform);
  inner_.WakeOnReadable(guest_.WakeFd());
}

void WaitingRoom::Detach() {
  inner_.WakeOnReadable(-1);
  inner_.Detach();
}

void WaitingRoom::Serve() {
  guest_.Serve();
  // Once: the way out may wait too.
  if (guest_.Lost() && !ending_) {
    ending_ = true;
    platform_->DeliverEndRequest();
  }
}

void WaitingRoom::Wait(std::int64_t deadline_ns, bool timed) {
  Serve();
  // Keys handed on end the wait: the program reads them first.
  if (Release()) return;
  inner_.Wait(std::min(deadline_ns, inner_.NowNs() + kServeEveryNs), timed);
  Serve();
  Release();
}

bool WaitingRoom::Take(const MachineInput& input) {
  const auto pass = [&] { return next_tap_ == nullptr || next_tap_->Take(input); };
  if (releasing_ || input.What != MachineInput::Kind::Key) return pass();
  if (kept_.empty() && !platform_->KeyBuffer().Full()) return pass();
  kept_.push_back(input);
  return false;
}

bool WaitingRoom::Release() {
  bool released = false;
  while (!kept_.empty() && !platform_->KeyBuffer().Full()) {
    const MachineInput key = kept_.front();
    kept_.pop_front();
    releasing_ = true;
    platform_->Deliver(key);
    releasing_ = false;
    released = true;
  }
  return released;
}

}  // namespace kamrel::platform::net
