/*
 * Drives a program from a host's growing log, with Wait as the hub. There Hear moves fresh bytes
 * from link_ to reader_, TakeInputs sorts the parsed inputs into due_, and Allowed says how far
 * now_ may go. Wait then sets now_ to the next deadline or input, and DeliverAt hands over the
 * inputs of that moment. While catching up, now_ jumps ahead freely and picture and sound are held
 * back; afterwards lag_ ties it to the inner clock. Attach has to come before any Wait, since it
 * sets platform_ and the starting times.
 */
#include "platform/backends/lockstep/watcher_backend.h"

#include <algorithm>

#include "base/key_codes.h"
#include "platform/backends/lockstep/machine_hash.h"

namespace kamrel::platform::net {

namespace {

constexpr std::int64_t kNever = Platform::kNever;
constexpr std::size_t kHashesKept = 32;

std::string DismissedText(WatchEnd::Reason why) {
  switch (why) {
    case WatchEnd::Reason::Behind:
      return "Der Gastgeber hat Sie abgemeldet: Ihr Bild war zu weit hinter dem Spiel.";
    case WatchEnd::Reason::Silent:
      return "Der Gastgeber hat Sie abgemeldet: von Ihnen kam zu lange nichts.";
    case WatchEnd::Reason::Refused:
      return "Der Gastgeber hat Sie abgemeldet: von Ihnen kam Unzulässiges.";
    case WatchEnd::Reason::TooLong:
      return "Der Gastgeber hat Sie abgemeldet: das Spiel ist länger, als er aufhebt.";
  }
  // Reached by a value that is none of the enumerators.
  return "Der Gastgeber hat Sie abgemeldet.";
}

}  // namespace

WatcherBackend::WatcherBackend(PlatformBackend& inner, RecordingReader& reader, WatchLink& link)
    : inner_(inner),
      reader_(reader),
      link_(link),
      header_(reader.Header()),
      welcome_(link.Welcomed()),
      own_pointer_(link.Welcomed().OwnPointer) {
  // The reader may already hold inputs behind the header, and they are queued before the first
  // wait.
  TakeInputs();
}

void WatcherBackend::Attach(Platform& platform) {
  platform_ = &platform;
  // The tap that was there before is kept, so that Take can pass the recorded inputs on to it.
  next_tap_ = platform.SetInputTap(this);
  inner_.Attach(platform);
  // True only if the inner backend agreed to wake on the descriptor. Detach and Hear undo the
  // watch by this flag.
  watching_fd_ = link_.WakeFd() >= 0 && inner_.WakeOnReadable(link_.WakeFd());
  // The silence limit counts from here, and the first Wait tells the host at once, since
  // next_tell_ns_ is already due.
  started_ns_ = last_heard_ns_ = next_tell_ns_ = inner_.NowNs();
}

void WatcherBackend::Detach() {
  if (watching_fd_) inner_.WakeOnReadable(-1);
  inner_.Detach();
}

CivilTime WatcherBackend::LocalTime(std::int64_t now_ns) {
  // Built from the recording's start and the program's clock. The watcher's own date would let the
  // program go another way than the host's.
  return CivilTimeAfter(header_.Start, now_ns);
}

void WatcherBackend::Present(const ScreenFrame& frame) {
  // What is dropped here is made up for by EndCatchUp, which shows the current page once.
  if (!catching_up_) inner_.Present(frame);
}

void WatcherBackend::Tone(std::uint16_t hz) {
  if (!catching_up_) inner_.Tone(hz);
}

// ---- What the host sends ----

void WatcherBackend::TakeInputs() {
  while (const std::optional<RecordedInput> input = reader_.Next()) {
    due_.push_back(*input);
    // Kept after the input has left due_, because Allowed needs the stamp of the last one read.
    last_input_ns_ = input->AtNs;
  }
  if (reader_.End()) end_ = reader_.End();
}

void WatcherBackend::Hear(std::int64_t inner_ns) {
  link_.Serve();
  // Any change of the count shows that the host is alive, and restarts the silence limit.
  if (link_.Heard() != heard_) {
    heard_ = link_.Heard();
    last_heard_ns_ = inner_ns;
  }
  if (const std::string fresh = link_.TakeLog(); !fresh.empty()) {
    reader_.Append(fresh);
    TakeInputs();
  }
  if (reader_.Damaged()) {
    Stop(Outcome::Refused,
         "Die Aufzeichnung des Gastgebers ist beschädigt: sie " + reader_.Damage() + ".");
  }
  if (!link_.Failure().empty()) {
    Stop(Outcome::Refused, "Der Gastgeber sendet Unzulässiges (" + link_.Failure() + ").");
  }
  // Asked before Lost, so that a host that says why and then closes is reported as a dismissal and
  // not as a lost connection. Stop does not return, so the first reason found is the one that
  // counts.
  if (link_.Told()) Stop(Outcome::Dismissed, DismissedText(link_.Told()->Why));
  if (link_.Lost() && watching_fd_) {
    // Closed, the way would wake every wait from now on.
    inner_.WakeOnReadable(-1);
    watching_fd_ = false;
  }
  // Once the end is here, the program runs to it without the host.
  if (end_) return;
  if (link_.Lost()) Stop(Outcome::Lost, "Der Gastgeber ist nicht mehr zu erreichen.");
  if (inner_ns - last_heard_ns_ >= kHostSilentNs) {
    Stop(Outcome::Lost, "Vom Gastgeber kommt nichts mehr.");
  }
  Compare();
}

// The latest moment the program may reach without missing an input that is still on its way. Each
// source of knowledge can only raise it, until the end mark fixes it. With the last input read at
// 5'000 it is at least 4'999, not 5'000, as another input may bear the same stamp.
std::int64_t WatcherBackend::Allowed() const {
  if (end_) return end_->AtNs;
  std::int64_t allowed = link_.HorizonNs();
  if (link_.Received() >= welcome_.LogBytes) allowed = std::max(allowed, welcome_.StartNs);
  // The log is in the order of the stamps: before the last input read, every one has come.
  if (last_input_ns_ > 0) allowed = std::max(allowed, last_input_ns_ - 1);
  return allowed;
}

// ---- Waiting ----

void WatcherBackend::Wait(std::int64_t deadline_ns, bool timed) {
  if (over_) {
    // The way out waits for nobody: its time passes at once.
    if (deadline_ns != kNever) now_ = std::max(now_, deadline_ns);
    return;
  }
  // Taken on entry, before the clock moves, when the program has finished its work for now_.
  if (now_ >= next_hash_at_) HashPage();
  for (;;) {
    std::int64_t inner_ns = inner_.NowNs();
    const auto target_now = [&] {
      // The earlier of the deadline and the next input, but never behind now_. With now_ at 200, a
      // deadline of 500 and an input at 300, it is 300.
      std::int64_t target = deadline_ns;
      if (!due_.empty()) target = std::min(target, due_.front().AtNs);
      return std::max(target, now_);
    };
    // Catching up, what is there is taken first; the host is heard when it runs out.
    if (!catching_up_ || target_now() > Allowed()) Hear(inner_ns);
    // Take merely raises the flag; the program is stopped here, from within its own wait.
    if (leaving_) Stop(Outcome::Left, "");
    if (end_ && end_->FromOutside && now_ >= end_->AtNs && due_.empty()) {
      // The host's program was ended from outside here: so is this one.
      outcome_ = Outcome::Ended;
      report_ = "Das Spiel ist zu Ende.";
      over_ = true;
      platform_->DeliverEndRequest();
    }
    if (inner_ns >= next_tell_ns_) {
      link_.Tell(now_);
      next_tell_ns_ = inner_ns + kTellEveryNs;
    }
    const std::int64_t target = target_now();
    const std::int64_t allowed = Allowed();
    if (catching_up_) {
      // No look at the inner clock: whatever the host has let by is run at once.
      if (target != kNever && target <= allowed) {
        now_ = target;
        DeliverAt(target);
        return;
      }
      // Reached when nothing more can be run for now. Short of StartNs the loop stays in catch-up
      // and waits for more of the log.
      if (now_ >= welcome_.StartNs) {
        EndCatchUp(inner_ns);
        continue;
      }
    } else {
      // Where the program's clock would stand if it simply followed the inner one.
      std::int64_t real = inner_ns - lag_;
      if (allowed - real > kCatchUpNs) {
        // Far behind (the process stood still): up to the horizon at once.
        lag_ = inner_ns - allowed;
        real = allowed;
      }
      if (target != kNever && target <= allowed && target <= real) {
        // Never ahead of the inner clock: what a wait overshot, or stood
        // still for a late horizon, the clock stays behind by.
        lag_ = std::max(lag_, inner_ns - target);
        now_ = target;
        DeliverAt(target);
        return;
      }
    }
    // The host's program ended by itself at this moment, while this one wants to wait beyond it
    // with no input left.
    if (end_ && !end_->FromOutside && target > end_->AtNs && due_.empty()) {
      Stop(Outcome::Diverged, "Das Zuschauerbild ging anders weiter als das Spiel.");
    }
    // Sleeps no longer than to the next report or the silence limit. A target beyond the horizon
    // sets no alarm, since only news from the host can free it.
    std::int64_t wake = std::min(next_tell_ns_, last_heard_ns_ + kHostSilentNs);
    if (!catching_up_ && target != kNever && target <= allowed) {
      wake = std::min(wake, target + lag_);
    }
    // Read again, because the work above took time, and a moment already past needs no wait.
    inner_ns = inner_.NowNs();
    if (wake > inner_ns) inner_.Wait(wake, timed);
  }
}

void WatcherBackend::DeliverAt(std::int64_t at_ns) {
  delivering_ = true;
  // Clears the flag even if Deliver leaves by an exception. Left set, it would let the watcher's
  // own keys pass as recorded ones.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{delivering_};
  while (!due_.empty() && due_.front().AtNs == at_ns) {
    const MachineInput input = due_.front().Input;
    // Removed before the delivery, so that the queue no longer holds the input while Deliver runs.
    due_.pop_front();
    platform_->Deliver(input);
  }
}

void WatcherBackend::EndCatchUp(std::int64_t inner_ns) {
  catching_up_ = false;
  // Anchors the two clocks to each other: at 12 s inside and 9 s in the program the lag is 3 s.
  lag_ = inner_ns - now_;
  caught_up_ns_ = inner_ns - started_ns_;
  inner_.Present(platform_->Frame());
}

// ---- The watcher's own input ----

bool WatcherBackend::Take(const MachineInput& input) {
  // The flag tells the two sources apart: inputs from the log go on to the next tap, and the
  // watcher's own end here.
  if (delivering_) return next_tap_ == nullptr || next_tap_->Take(input);
  const bool esc = input.What == MachineInput::Kind::Key && (input.Word & 0xFF) == keys::kEsc;
  if (esc || input.What == MachineInput::Kind::Break) leaving_ = true;
  return false;
}

// ---- Hashes ----

void WatcherBackend::HashPage() {
  own_hashes_[now_] = MachineHash(*platform_);
  // The map is ordered by time, so its first entry is the oldest.
  if (own_hashes_.size() > kHashesKept) own_hashes_.erase(own_hashes_.begin());
  next_hash_at_ = NextHashAt(now_);
  Compare();
}

void WatcherBackend::Compare() {
  for (const auto& [at, hash] : link_.Hashes()) {
    const auto own = own_hashes_.find(at);
    // No hash of its own for that moment: the program may not have got there yet, so this is no
    // divergence.
    if (own == own_hashes_.end()) continue;
    if (own->second != hash) {
      // For 12'345'678'901 ns this gives 123 tenths, shown as "12,3".
      const std::int64_t tenths = at / 100'000'000;
      Stop(Outcome::Diverged, "Das Zuschauerbild ist vom Spiel abgewichen (bei " +
                                  std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) +
                                  " s).");
    }
  }
  // Older hashes from the host have nothing left to be compared with.
  if (!own_hashes_.empty()) link_.ForgetHashesBefore(own_hashes_.begin()->first);
}

// ---- Ends ----

void WatcherBackend::Stop(Outcome outcome, std::string report) {
  // All of this is set before Halt: Ending leaves an outcome that is already decided alone, and
  // over_ lets later waits pass at once.
  outcome_ = outcome;
  report_ = std::move(report);
  over_ = true;
  link_.Leave();
  platform_->Halt(0);
}

void WatcherBackend::EndRequested() {
  // An outcome already set stays, such as the Ended that Wait notes before it passes on the host's
  // end request.
  if (outcome_ == Outcome::Watching) outcome_ = Outcome::Left;
  over_ = true;
  link_.Leave();
  inner_.EndRequested();
}

void WatcherBackend::Ending(const ScreenFrame& last_page, int exit_code) {
  if (outcome_ == Outcome::Watching) {
    // The program ended by itself after its last wait, which the host's
    // horizon let by; the host's end mark may still be on its way.
    const std::int64_t until = inner_.NowNs() + kHostSilentNs;
    while (!end_ && !link_.Lost() && inner_.NowNs() < until) {
      // One byte more than received is enough to wake, and the loop then looks for the end mark
      // again.
      link_.AwaitLog(link_.Received() + 1, until - inner_.NowNs());
      if (const std::string fresh = link_.TakeLog(); !fresh.empty()) {
        reader_.Append(fresh);
        TakeInputs();
      }
    }
    // Where the host's did, or elsewhere.
    if (end_ && !end_->FromOutside && end_->ExitCode == exit_code && due_.empty() &&
        now_ <= end_->AtNs) {
      // The same end means the same exit code, no input left over and a clock not past the host's
      // end.
      outcome_ = Outcome::Ended;
      report_ = "Das Spiel ist zu Ende.";
    } else {
      outcome_ = Outcome::Diverged;
      report_ = "Das Zuschauerbild ging anders zu Ende als das Spiel.";
    }
  }
  over_ = true;
  link_.Leave();
  inner_.Ending(last_page, exit_code);
}

}  // namespace kamrel::platform::net
