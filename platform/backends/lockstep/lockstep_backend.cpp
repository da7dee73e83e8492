/*
 * Runs one program in step with a second machine by deciding when each wait may end and which
 * inputs it delivers. Local input arrives through Take, gets a future stamp in Stamp and goes into
 * this side's queue; SendInputs sends it on, and Receive puts the other side's input into the
 * other queue. Wait is the loop that drives this: it services door and link, compares Target with
 * Allowed, and on success calls Advance and then DeliverAt. The phase decides how far the clock
 * may go and what becomes of input. lag_ ties the inner clock to the program's clock, while
 * promised_ and peer_horizon_ hold what each side may no longer stamp.
 */
#include "platform/backends/lockstep/lockstep_backend.h"

#include <algorithm>
#include <utility>

#include "base/cp437.h"
#include "base/key_codes.h"

namespace kamrel::platform::net {

using namespace kamrel::literals;

namespace {

constexpr std::int64_t kNever = Platform::kNever;
constexpr std::int64_t kSecondNs = 1'000'000'000;
// The page hashes kept for comparing: half a minute of them.
constexpr std::size_t kHashesKept = 30;
// The shift bits a keyboard reports.
constexpr std::uint8_t kShiftBits = keys::kShiftRight | keys::kShiftLeft | keys::kShiftCtrl |
                                    keys::kShiftAlt | keys::kShiftNumLock | keys::kShiftCapsLock;
// In code page 437, so one byte fills one screen cell and the size can be compared with a column.
constexpr std::string_view kSilentNotice = " Warte auf Mitspieler ... Esc: allein weiterspielen"_cp;

// Counts `at` into the last second's `recent`; false when that makes more than `limit`.
bool CountIn(std::deque<std::int64_t>& recent, std::int64_t at, std::size_t limit) {
  while (!recent.empty() && recent.front() <= at - kSecondNs) recent.pop_front();
  // With a limit of 100, the hundredth entry within a second is still taken and the next one is
  // not. A refused entry is not recorded, so it does not lengthen the block.
  if (recent.size() >= limit) return false;
  recent.push_back(at);
  return true;
}

// Cuts to tenths without rounding, with a decimal comma: 12,380,000,000 ns are 123 tenths and give
// "12,3 s".
std::string Seconds(std::int64_t ns) {
  const std::int64_t tenths = ns / 100'000'000;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " s";
}

}  // namespace

// Sets up the host, which starts in Solo with its program clock at 0, since lag_ takes the whole
// inner time. so_far_ begins with the encoded header, so the inputs Stamp appends make it a
// recording a guest can replay.
LockstepBackend::LockstepBackend(PlatformBackend& inner, RecordingHeader header, GuestDoor& door,
                                 const DoorScreen& door_screen, WatchFeed* watchers)
    : inner_(inner),
      header_(std::move(header)),
      door_(&door),
      door_screen_(&door_screen),
      watchers_(watchers),
      slot_(0) {
  before_session_ = true;
  own_pointer_ = inner_.OwnPointer();
  lag_ = inner_.NowNs();
  so_far_ = EncodeHeader(header_);
}

// Sets up the guest, which starts in CatchingUp with the host's earlier inputs already queued in
// slot 0. They then reach the program through the same DeliverAt as live input.
LockstepBackend::LockstepBackend(PlatformBackend& inner, RecordingReader& reader,
                                 const Welcome& welcome, PeerLink& link)
    : inner_(inner), header_(reader.Header()), link_(&link), slot_(1) {
  own_pointer_ = welcome.OwnPointer;
  delay_ = welcome.DelayNs;
  stats_.DelayNs = delay_;
  catch_up_until_ = welcome.StartNs;
  phase_ = Phase::CatchingUp;
  while (const std::optional<RecordedInput> input = reader.Next()) {
    // Inputs stamped after the host's standing point are left out. The host drops the same ones
    // from its own queue in ServiceDoor, so neither program gets them.
    if (input->AtNs > catch_up_until_) break;
    due_[0].push_back({input->AtNs, input->Input});
  }
}

void LockstepBackend::Attach(Platform& platform) {
  platform_ = &platform;
  // Installed after the layers above: this one sees the keyboard first.
  next_tap_ = platform.SetInputTap(this);
  inner_.Attach(platform);
  if (watchers_ != nullptr) watchers_->Begin(header_, own_pointer_);
  // A guest has a link from the start; a host has only its door until ServiceDoor admits somebody
  // and switches the wake-up to the link.
  const int fd = link_ != nullptr ? link_->WakeFd() : door_->WakeFd();
  if (fd >= 0) inner_.WakeOnReadable(fd);
}

void LockstepBackend::Detach() {
  inner_.WakeOnReadable(-1);
  inner_.Detach();
}

// Computed from the recorded start and the program's clock, not from this machine's calendar, so
// both programs read the same time of day.
CivilTime LockstepBackend::LocalTime(std::int64_t now_ns) {
  return CivilTimeAfter(header_.Start, now_ns);
}

void LockstepBackend::Present(const ScreenFrame& frame) {
  if (phase_ != Phase::CatchingUp) inner_.Present(frame);
}

void LockstepBackend::Tone(std::uint16_t hz) {
  if (phase_ != Phase::CatchingUp) inner_.Tone(hz);
}

// ---- Waiting ----

std::int64_t LockstepBackend::Target() const {
  // The wait ends at its deadline or at the earliest queued input of either side, whichever comes
  // first. With a deadline of 300 ms and inputs at 250 and 270 ms, the target is 250 ms.
  std::int64_t target = deadline_;
  for (const std::deque<Due>& due : due_) {
    if (!due.empty()) target = std::min(target, due.front().AtNs);
  }
  // A deadline already past must not turn the clock back.
  return std::max(target, now_);
}

std::int64_t LockstepBackend::Allowed() const {
  switch (phase_) {
    case Phase::Holding: return now_;
    case Phase::CatchingUp: return catch_up_until_;
    // Until the guest reports ready the host's clock stands; after that it may go as far as the
    // other side has promised.
    case Phase::Joined: return awaiting_ready_ ? now_ : peer_horizon_;
    case Phase::Solo:
    case Phase::Over: break;
  }
  return kNever;
}

void LockstepBackend::BeginWait() {
  // The hold begins only at the start of a wait, never in the middle of one.
  if (phase_ == Phase::Solo && hold_after_wait_) {
    hold_after_wait_ = false;
    phase_ = Phase::Holding;
    ShowDoor();
  }
  // Hashing happens at the start of a wait, where programs in step stand at the same clock value,
  // so the two hashes are comparable.
  if (phase_ != Phase::Over && now_ >= next_hash_at_) HashPage();
  if (watchers_ != nullptr && phase_ != Phase::Over) watchers_->Reached(now_);
}

void LockstepBackend::Wait(std::int64_t deadline_ns, bool timed) {
  if (phase_ == Phase::Over) {
    // The way out waits for nobody: its time passes at once.
    if (deadline_ns != kNever) now_ = std::max(now_, deadline_ns);
    return;
  }
  deadline_ = deadline_ns;
  waiting_ = true;
  BeginWait();
  for (;;) {
    std::int64_t inner_ns = inner_.NowNs();
    if (phase_ == Phase::CatchingUp && now_ >= catch_up_until_) EndCatchUp(inner_ns);
    if (phase_ == Phase::Holding) ServiceDoor(inner_ns);
    // Alone, the door is still served: watchers come and go, and a guest
    // that knocks is answered.
    if (phase_ == Phase::Solo && door_ != nullptr) door_->Service();
    ServiceLink(inner_ns);
    // Read again because serving the door and the link may have taken time.
    inner_ns = inner_.NowNs();
    const std::int64_t target = Target();
    const std::int64_t allowed = Allowed();
    const std::int64_t real = inner_ns - lag_;
    // While catching up, real time does not count: waits end at once and the recording runs
    // through as fast as the program can go.
    const bool reached = phase_ == Phase::CatchingUp || target <= real;
    // Three conditions end a wait: there is something to end it, the phase permits that moment,
    // and the inner clock has got there.
    if (target != kNever && target <= allowed && reached) {
      if (stalled_since_ >= 0) {
        const std::int64_t stall = inner_ns - stalled_since_;
        ++stats_.Stalls;
        stats_.StalledNs += stall;
        stats_.LongestStallNs = std::max(stats_.LongestStallNs, stall);
        stalled_since_ = -1;
      }
      Advance(target, inner_ns);
      DeliverAt(target);
      break;
    }
    if (phase_ == Phase::CatchingUp && target > allowed) {
      // The program went another way than the host's: it joins where it is.
      EndCatchUp(inner_ns);
      continue;
    }
    // A stall starts only when the target's time has come and nothing but the other side's promise
    // is missing. It is counted once, when the wait finally ends.
    if (phase_ == Phase::Joined && target != kNever && target <= real && stalled_since_ < 0 &&
        !awaiting_ready_) {
      stalled_since_ = inner_ns;
    }
    WatchSilence(inner_ns);
    SendInputs(inner_ns);
    std::int64_t wake = kNever;
    // Target is program time, and the inner backend wants its own time, so lag_ is added. A target
    // not yet allowed sets no wake time; a beat, silence timer or incoming message has to wake the
    // loop.
    if (target != kNever && target <= allowed) wake = target + lag_;
    if (phase_ == Phase::Joined || phase_ == Phase::Holding) {
      wake = std::min(wake, next_beat_);
      if (!peer_ended_ && phase_ == Phase::Joined) {
        wake = std::min(wake, last_heard_ + (notice_shown_ ? kAloneAfterNs : kNoticeAfterNs));
      }
    }
    // Input of the coming inner wait must pick a fresh stamp. Keeping the old one could place it
    // at a moment already promised away or already passed.
    inner_wait_stamp_ = -1;
    inner_.Wait(wake, timed);
  }
  waiting_ = false;
  if (notice_shown_) ClearOver();
}

// Example in milliseconds: the target is 500, lag_ is 200 and the inner clock reads 730, so lag_
// grows to 230 and the program continues from 500 without jumping over the lost 30. During
// catch-up lag_ stays as it is, because EndCatchUp sets it anew.
void LockstepBackend::Advance(std::int64_t target, std::int64_t inner_ns) {
  // Behind the inner clock by the time the clock stood and what each wait
  // overshot, never ahead of it.
  if (phase_ != Phase::CatchingUp) lag_ = std::max(lag_, inner_ns - target);
  now_ = target;
}

void LockstepBackend::DeliverAt(std::int64_t at_ns) {
  // Deliver comes back through Take, and this flag lets the input pass there instead of being
  // stamped a second time. The guard clears it on every way out, exceptions included.
  delivering_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{delivering_};
  // The host's inputs before the guest's of the same moment, on both machines.
  for (std::deque<Due>& due : due_) {
    // Only inputs stamped exactly at this moment go out; later ones stay queued and shorten a
    // later wait.
    while (!due.empty() && due.front().AtNs == at_ns) {
      const MachineInput input = due.front().Input;
      if (due.front().TypedNs >= 0) {
        stats_.KeyToProgramNs.push_back(inner_.NowNs() - due.front().TypedNs);
      }
      due.pop_front();
      if (watchers_ != nullptr) watchers_->Took({.AtNs = at_ns, .Input = input});
      platform_->Deliver(input);
    }
  }
}

// ---- This machine's inputs ----

bool LockstepBackend::Take(const MachineInput& input) {
  // During delivery the next tap decides, or the input passes if there is none. Otherwise the
  // answer is false: the input is stamped, kept or dropped here, and reaches the program only
  // through DeliverAt.
  if (delivering_) return next_tap_ == nullptr || next_tap_->Take(input);
  const std::int64_t inner_ns = inner_.NowNs();
  const bool esc = input.What == MachineInput::Kind::Key && (input.Word & 0xFF) == keys::kEsc;
  switch (phase_) {
    case Phase::Holding:
      // Both keys of refusal close the door and go on alone, but Esc is used up here while a Break
      // is also stamped for the program.
      if (esc || input.What == MachineInput::Kind::Break) {
        door_->Shut();
        before_session_ = false;
        PlayAlone("");
        if (!esc) Stamp(input, inner_ns);
      }
      return false;
    case Phase::CatchingUp: kept_.emplace_back(input, inner_ns); return false;
    case Phase::Over: return false;
    case Phase::Joined:
      if (awaiting_ready_) {
        // No stamp can be given yet, so the arrival time is kept alongside to let the key's delay
        // be measured from when it was really typed.
        kept_.emplace_back(input, inner_ns);
        return false;
      }
      if (notice_shown_ && esc) {
        PlayAlone("Der Mitspieler antwortete nicht mehr; Sie haben allein weitergespielt.");
        return false;
      }
      break;
    case Phase::Solo: break;
  }
  Stamp(input, inner_ns);
  return false;
}

std::int64_t LockstepBackend::Clock(std::int64_t inner_ns) const {
  // Where the clock will have got to by now, as far as the wait under way goes.
  if (!waiting_) return now_;
  // Example: now_ is 100, the deadline 200 and the inner clock less lag_ 150, which gives 150; at
  // 260 it gives 200. The inner max keeps the upper bound from falling below the lower when the
  // deadline has passed, as clamp requires.
  return std::clamp(inner_ns - lag_, now_, std::max(now_, deadline_));
}

std::int64_t LockstepBackend::Horizon(std::int64_t inner_ns) const {
  // The last moment this side will not stamp at any more. With the clock at 500 ms and a delay of
  // 50 ms, the earliest new stamp is 550 ms, so the promise reaches one nanosecond before it.
  // Including promised_ keeps a promise from being taken back.
  return std::max({promised_, last_stamp_, Clock(inner_ns) + delay_ - 1});
}

void LockstepBackend::StampKept(std::int64_t inner_ns) {
  // The list is emptied before stamping starts, so no input can be stamped twice.
  for (const auto& [input, came] : std::exchange(kept_, {})) Stamp(input, inner_ns, came);
}

void LockstepBackend::Stamp(MachineInput input, std::int64_t inner_ns, std::int64_t came_ns) {
  const bool joined = phase_ == Phase::Joined;
  // Inputs of one inner wait reach the program together.
  std::int64_t at = inner_wait_stamp_;
  // The stamp lies a full delay ahead, after everything promised, not before the previous stamp
  // and after the current moment. If the clock gives 1,060 ms but 1,065 ms is already promised,
  // the input goes one nanosecond after 1,065 ms.
  if (at < 0) at = std::max({Clock(inner_ns) + delay_, promised_ + 1, last_stamp_, now_ + 1});
  // A burst beyond what a player types is dropped, as a full key buffer drops keys.
  if (!CountIn(own_recent_, at, kMaxInputsPerSecond)) return;
  last_stamp_ = inner_wait_stamp_ = at;
  // Together each machine is one hand; alone a key keeps the hand it came
  // with (a keyboard's both, a computer partner's its own).
  if (input.What == MachineInput::Kind::Key && joined) {
    input.From = slot_ == 0 ? Hand::Left : Hand::Right;
  }
  const std::int64_t came = came_ns >= 0 ? came_ns : inner_ns;
  due_[slot_].push_back({at, input, joined && input.What == MachineInput::Kind::Key ? came : -1});
  if (joined) {
    MachineInput sent = input;
    // The hand is not sent; the receiver assigns it from the slot.
    sent.From = Hand::Both;
    unacknowledged_.push_back({at, sent});
    ++stamped_;
    send_now_ = true;
  } else if (before_session_) {
    // Until a session is made, each input goes into the recording a guest will replay. A key also
    // asks for the hold at a later wait.
    so_far_ += EncodeInput({.AtNs = at, .Input = input});
    if (input.What == MachineInput::Kind::Key) hold_after_wait_ = true;
  }
}

void LockstepBackend::SendInputs(std::int64_t inner_ns) {
  if (phase_ != Phase::Joined || link_ == nullptr || left_) return;
  if (awaiting_ready_ || peer_ended_) {
    // The next beat is still moved on, since a beat left in the past would make Wait wake at once
    // over and over.
    next_beat_ = peer_ended_ ? kNever : inner_ns + kBeatNs;
    return;
  }
  const std::int64_t horizon = Horizon(inner_ns);
  // True once, when the new promise first covers the deadline. With a deadline of 300 ms and a
  // delay of 50 ms this happens just after 250 ms, and the other side can then end the same wait
  // without waiting for the next beat.
  const bool covers_wait =
      waiting_ && deadline_ != kNever && horizon >= deadline_ && promised_ < deadline_;
  if (!send_now_ && !covers_wait && inner_ns < next_beat_) return;
  if (unacknowledged_.size() > kMaxUnacknowledged) {
    Refuse("der Mitspieler bestätigt keine Eingaben mehr");
  }
  Inputs message;
  message.Number = ++number_;
  message.HorizonNs = horizon;
  message.Received = received_;
  // The running number of the oldest unacknowledged input: 10 stamped and 3 unacknowledged give 7.
  // Inputs are repeated until acknowledged, so a lost message costs no input.
  message.First = stamped_ - static_cast<std::uint32_t>(unacknowledged_.size());
  const std::size_t count = std::min(unacknowledged_.size(), kMaxInputsPerMessage);
  message.List.assign(unacknowledged_.begin(), unacknowledged_.begin() + count);
  if (!own_hashes_.empty()) {
    // The newest hash goes along with every message, so losing one message does not lose the
    // comparison.
    message.HashAtNs = own_hashes_.rbegin()->first;
    message.Hash = own_hashes_.rbegin()->second;
  }
  link_->Send(message);
  // From here on Stamp must stay above this value, because the other side may run its clock up to
  // it.
  promised_ = horizon;
  next_beat_ = inner_ns + kBeatNs;
  send_now_ = false;
}

// ---- The other machine ----

void LockstepBackend::ServiceDoor(std::int64_t inner_ns) {
  if (!door_->Service()) {
    ShowDoor();
    next_beat_ = inner_ns + kBeatNs;
    return;
  }
  delay_ = door_->DelayNs();
  stats_.DelayNs = delay_;
  one_way_ns_ = door_->OneWayNs();
  const Welcome welcome{.DelayNs = delay_,
                        .StartNs = now_,
                        .RecordingBytes = static_cast<std::uint32_t>(so_far_.size()),
                        .OwnPointer = own_pointer_};
  link_ = &door_->Admit(welcome, so_far_);
  so_far_.clear();
  before_session_ = false;
  // Typed after the title's key and not yet taken: the guest's program never saw them.
  due_[0].clear();
  inner_.WakeOnReadable(link_->WakeFd());
  phase_ = Phase::Joined;
  awaiting_ready_ = true;
  // Both directions start with the same promise. Standing at 2,000 ms with a delay of 50 ms,
  // neither side may stamp before 2,050 ms.
  peer_horizon_ = promised_ = now_ + delay_ - 1;
  last_heard_ = inner_ns;
  ClearOver();
}

void LockstepBackend::EndCatchUp(std::int64_t inner_ns) {
  phase_ = Phase::Joined;
  // If the program's wait reached past the host's position, the clock is still brought up to that
  // position before the session starts.
  now_ = std::max(now_, catch_up_until_);
  lag_ = inner_ns - now_;
  // Both sides begin with the promise the delay gives: nothing before it.
  peer_horizon_ = promised_ = now_ + delay_ - 1;
  last_heard_ = inner_ns;
  next_beat_ = inner_ns;
  link_->Send(Ready{});
  StampKept(inner_ns);
  // Present was silent during catch-up, so the page reached is shown now, without waiting for the
  // program to draw again.
  inner_.Present(platform_->Frame());
}

void LockstepBackend::ServiceLink(std::int64_t inner_ns) {
  if (link_ == nullptr || left_) return;
  while (std::optional<Message> message = link_->Receive()) {
    // Any message counts as a sign of life, pings included.
    last_heard_ = inner_ns;
    if (!CountIn(heard_recent_, inner_ns, kMaxMessagesPerSecond)) {
      Refuse("mehr als " + std::to_string(kMaxMessagesPerSecond) + " Nachrichten je Sekunde");
    }
    if (const auto* inputs = std::get_if<Inputs>(&*message)) {
      Receive(*inputs);
    } else if (std::holds_alternative<Ready>(*message) && slot_ == 0 && awaiting_ready_) {
      awaiting_ready_ = false;
      // The guest's clock started when it sent this: the host's is as far on.
      lag_ = inner_ns - now_ - one_way_ns_;
      next_beat_ = inner_ns;
      StampKept(inner_ns);
    } else if (const auto* leave = std::get_if<net::Leave>(&*message)) {
      switch (leave->Why) {
        case Leave::Reason::Ended:
          // Every input of the other side is here: this program ends where it did.
          peer_ended_ = true;
          // With no further input to come, no wait needs to be held for a promise any more.
          peer_horizon_ = kNever;
          outcome_ = Outcome::Together;
          break;
        case Leave::Reason::Closed:
          left_ = true;
          outcome_ = Outcome::PeerLeft;
          report_ = "Der Mitspieler hat das Spiel verlassen.";
          link_->Close();
          phase_ = Phase::Over;
          ClearOver();
          platform_->DeliverEndRequest();
        case Leave::Reason::Alone:
          PlayAlone("Der Mitspieler spielt allein weiter; Sie auch.");
          return;
        case Leave::Reason::Desync:
          left_ = true;
          Stop(Outcome::Desync, "Die beiden Spiele sind auseinandergelaufen (bei " +
                                    Seconds(leave->AtNs) +
                                    "); die Aufzeichnungen bleiben zum Vergleich.");
        case Leave::Reason::Refused:
          left_ = true;
          Stop(Outcome::Refused, "Der Mitspieler hat die Verbindung abgelehnt.");
      }
    } else if (!std::holds_alternative<Ping>(*message)) {
      // A ping or its answer may still be on its way from the measuring; nothing else.
      Refuse("unerwartete Nachricht");
    }
  }
  stats_.Dropped = link_->Dropped();
  if (!link_->Failure().empty()) Refuse(link_->Failure());
}

// Checks what the other machine sends before it is queued. On a screen of 80 columns, columns 0 to
// 79 pass and 80 does not; a key needs a nonzero word and known shift bits only.
bool LockstepBackend::Lawful(const MachineInput& input) const {
  switch (input.What) {
    case MachineInput::Kind::Key: return input.Word != 0 && (input.Shift & ~kShiftBits) == 0;
    case MachineInput::Kind::Break:
    case MachineInput::Kind::MouseButton: return true;
    case MachineInput::Kind::MouseMove:
      return input.Col >= 0 && input.Row >= 0 && input.Col < header_.Display.Cols &&
             input.Row < header_.Display.Rows;
  }
  return false;
}

void LockstepBackend::Receive(const Inputs& message) {
  // Messages may arrive out of order. Only a higher number may move the horizon, but an older
  // message can still bring inputs and acknowledgements.
  const bool newest = !peer_number_ || message.Number > *peer_number_;
  if (newest && message.HorizonNs < peer_horizon_ && !peer_ended_) {
    Refuse("das Versprechen wurde zurückgenommen");
  }
  if (!newest && message.HorizonNs > peer_horizon_) Refuse("Versprechen außer der Reihe");
  // A first number above the count received would leave a gap, and the two programs would then get
  // different inputs.
  if (message.First > received_) Refuse("Eingaben fehlen");
  if (message.Received > stamped_) Refuse("Bestätigung nie gesendeter Eingaben");
  const Hand hand = slot_ == 0 ? Hand::Right : Hand::Left;
  for (std::size_t i = 0; i < message.List.size(); ++i) {
    // Repeats of inputs already taken are skipped. With 8 received and a list starting at 7, the
    // first entry is passed over and the second is number 8.
    if (message.First + i < received_) continue;
    MachineInput input = message.List[i].Input;
    const std::int64_t at = message.List[i].AtNs;
    // This program may already have run up to that horizon, so such an input could no longer be
    // delivered at its stamp.
    if (at <= peer_horizon_) Refuse("eine Eingabe vor dem Versprechen");
    if (at < peer_last_stamp_) Refuse("Eingaben rückwärts in der Zeit");
    if (!Lawful(input)) Refuse("eine Eingabe, die keine Tastatur und keine Maus gibt");
    if (!CountIn(peer_recent_, at, kMaxInputsPerSecond)) {
      Refuse("mehr als " + std::to_string(kMaxInputsPerSecond) + " Eingaben je Sekunde");
    }
    if (input.What == MachineInput::Kind::Key) input.From = hand;
    peer_last_stamp_ = at;
    ++received_;
    due_[1 - slot_].push_back({at, input});
  }
  if (newest) {
    if (!message.List.empty() && message.HorizonNs < message.List.back().AtNs) {
      Refuse("ein Versprechen vor der eigenen Eingabe");
    }
    peer_number_ = message.Number;
    if (!peer_ended_) peer_horizon_ = message.HorizonNs;
  }
  // The front of the queue has the number stamped_ less the queue's size. With 10 stamped, 3
  // queued and 8 acknowledged, number 7 is removed and number 8 stays.
  while (!unacknowledged_.empty() && stamped_ - unacknowledged_.size() < message.Received) {
    unacknowledged_.pop_front();
  }
  if (message.HashAtNs >= 0) Compare(message.HashAtNs, message.Hash);
}

void LockstepBackend::HashPage() {
  const std::uint64_t hash = MachineHash(*platform_);
  own_hashes_[now_] = hash;
  // The map is ordered by time, so its first entry is the oldest.
  if (own_hashes_.size() > kHashesKept) own_hashes_.erase(own_hashes_.begin());
  next_hash_at_ = NextHashAt(now_);
  if (watchers_ != nullptr) watchers_->Hashed(now_, hash);
  // The other side may have been ahead; its hash for this moment is then already here and is
  // compared now.
  if (const auto early = peer_hashes_.find(now_); early != peer_hashes_.end()) {
    const std::uint64_t peer = early->second;
    peer_hashes_.erase(early);
    Compare(now_, peer);
  }
}

void LockstepBackend::Compare(std::int64_t at_ns, std::uint64_t peer_hash) {
  if (const auto own = own_hashes_.find(at_ns); own != own_hashes_.end()) {
    if (own->second == peer_hash) return;
    Depart(Leave::Reason::Desync);
    Stop(Outcome::Desync, "Die beiden Spiele sind auseinandergelaufen (bei " + Seconds(at_ns) +
                              "); die Aufzeichnungen bleiben zum Vergleich.");
  }
  // Not hashed here yet: kept until this side gets there.
  if (at_ns > now_) {
    peer_hashes_[at_ns] = peer_hash;
    if (peer_hashes_.size() > kHashesKept) peer_hashes_.erase(peer_hashes_.begin());
  }
}

void LockstepBackend::WatchSilence(std::int64_t inner_ns) {
  // A side that has ended normally has nothing more to say, so its silence means nothing.
  if (phase_ != Phase::Joined || peer_ended_) return;
  const std::int64_t silent = inner_ns - last_heard_;
  if (silent >= kAloneAfterNs) {
    PlayAlone("Der Mitspieler antwortete nicht mehr; Sie haben allein weitergespielt.");
  } else if (silent >= kNoticeAfterNs && !notice_shown_) {
    ShowSilence();
  } else if (silent < kNoticeAfterNs && notice_shown_) {
    ClearOver();
  }
}

// ---- Ends ----

void LockstepBackend::PlayAlone(std::string report) {
  // Must come before the phase changes, because only a joined session has somebody to tell.
  if (phase_ == Phase::Joined) Depart(Leave::Reason::Alone);
  phase_ = Phase::Solo;
  awaiting_ready_ = false;
  // Alone, nobody needs the delay, so new input takes effect almost at once. last_stamp_ stays,
  // which keeps it behind input already queued.
  delay_ = promised_ = 0;
  outcome_ = Outcome::Alone;
  // Runs after the change to Solo, so kept input keeps its hand and is not queued for sending.
  StampKept(inner_.NowNs());
  if (!report.empty()) report_ = std::move(report);
  // What the other side sent before it fell silent still counts.
  ClearOver();
}

void LockstepBackend::Depart(Leave::Reason why) {
  // left_ makes this happen at most once, and it also stops SendInputs and ServiceLink from using
  // the closed link.
  if (link_ == nullptr || left_) return;
  left_ = true;
  link_->Send(net::Leave{.Why = why, .AtNs = now_});
  link_->Close();
}

void LockstepBackend::Stop(Outcome outcome, std::string report) {
  // Only the first end counts; Ending later passes this time to the watchers.
  if (ended_from_outside_at_ < 0) ended_from_outside_at_ = now_;
  outcome_ = outcome;
  report_ = std::move(report);
  phase_ = Phase::Over;
  ClearOver();
  // A failed run, whatever the exit procedures end with.
  platform_->HaltAfterFault();
}

void LockstepBackend::Refuse(const std::string& what) {
  Depart(Leave::Reason::Refused);
  Stop(Outcome::Refused, "Der Mitspieler hat Unzulässiges gesendet (" + what + ").");
}

void LockstepBackend::EndRequested() {
  if (ended_from_outside_at_ < 0) ended_from_outside_at_ = now_;
  // Ended from outside: the other side ends too.
  if (phase_ == Phase::Joined) Depart(Leave::Reason::Closed);
  phase_ = Phase::Over;
  ClearOver();
  inner_.EndRequested();
}

void LockstepBackend::Ending(const ScreenFrame& last_page, int exit_code) {
  if (phase_ == Phase::Joined) {
    Depart(Leave::Reason::Ended);
    outcome_ = Outcome::Together;
  }
  if (outcome_ == Outcome::Together && report_.empty())
    report_ = "Das gemeinsame Spiel ist zu Ende.";
  phase_ = Phase::Over;
  if (watchers_ != nullptr) {
    // What a watcher's program does at the end: end there by itself, or be ended there.
    const bool outside = ended_from_outside_at_ >= 0;
    // The exit code is reduced to its low eight bits, so 256 would be reported as 0.
    watchers_->Ended({.AtNs = outside ? ended_from_outside_at_ : now_,
                      .FromOutside = outside,
                      .ExitCode = static_cast<std::uint8_t>(exit_code)});
  }
  inner_.Ending(last_page, exit_code);
}

// ---- Notices over the page ----

void LockstepBackend::ShowDoor() {
  const std::span<const std::uint8_t> page(platform_->VideoMemory(), platform_->VideoBytes());
  ShowOver(door_screen_->Over(page, header_.Display.Cols, header_.Display.Rows, door_->State()),
           false);
}

void LockstepBackend::ShowSilence() {
  const int cols = header_.Display.Cols, rows = header_.Display.Rows;
  std::vector<std::uint8_t> cells(platform_->VideoMemory(),
                                  platform_->VideoMemory() + platform_->VideoBytes());
  for (int col = 0; col < cols; ++col) {
    // Two bytes per cell, character and then attribute. On 80 by 25 the last row starts at 24 * 80
    // * 2 = 3840. The loop covers the whole row, so a short notice is padded with blanks and a
    // long one is cut.
    const std::size_t at = (static_cast<std::size_t>(rows - 1) * cols + col) * 2;
    cells[at] = col < static_cast<int>(kSilentNotice.size()) ? kSilentNotice[col] : ' ';
    cells[at + 1] = kNoticeAttr;
  }
  ShowOver(std::move(cells), true);
}

void LockstepBackend::ShowOver(std::vector<std::uint8_t> cells, bool status_row) {
  // Set only for the silence notice, not for the door: Take uses it to decide whether Esc means
  // playing on alone.
  notice_shown_ = status_row;
  platform_->ShowOver(std::move(cells));
  inner_.Present(platform_->Frame());
}

void LockstepBackend::ClearOver() {
  notice_shown_ = false;
  // There may be no platform before Attach, and then nothing is drawn over the page.
  if (platform_ == nullptr) return;
  platform_->ShowOver({});
  inner_.Present(platform_->Frame());
}

}  // namespace kamrel::platform::net
