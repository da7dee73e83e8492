/*
 * Plays a PC's page, keyboard, timer, speaker, mouse and program exit on top of a backend that
 * supplies time, waiting and output. Timer interrupts are not raised as they fall due: CatchUp
 * works out from the backend's clock how many are owed and calls the timer handler for them,
 * before keys or the time are read. Inputs enter through Deliver, pass the tap, and go on to the
 * key buffer or the mouse handler. Both sources raise wake_events_, the count that
 * WaitForInterrupt watches to know when to return. Halt leaves by an exception, which the top
 * level must catch.
 */
#include "platform/machine/platform.h"

#include <algorithm>
#include <chrono>

#include "platform/machine/platform_backend.h"

namespace kamrel::platform {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// Timer input clocks that pass in `ns` nanoseconds (rounded down).
std::int64_t ClocksIn(std::int64_t ns) {
  // Whole seconds and the rest are scaled apart, because ns * kPitInputHz in one product would
  // overflow 64 bits after about two hours.
  return ns / kNsPerSecond * Platform::kPitInputHz +
         ns % kNsPerSecond * Platform::kPitInputHz / kNsPerSecond;
}

// The least number of nanoseconds in which `clocks` timer input clocks pass.
std::int64_t NsFor(std::int64_t clocks) {
  // Rounds up so that ClocksIn of the result is never short of `clocks`. One clock lasts about
  // 838.1 ns: 839 ns counts as one clock, while 838 would count as none, and a wait would end just
  // before its interrupt is due.
  return clocks / Platform::kPitInputHz * kNsPerSecond +
         (clocks % Platform::kPitInputHz * kNsPerSecond + Platform::kPitInputHz - 1) /
             Platform::kPitInputHz;
}

// Scan lines count from 0, so cells of 8, 14 and 16 lines end at 7, 13 and 15.
std::uint8_t FontBottom(Adapter card) {
  switch (card) {
    case Adapter::Cga: return 7;
    case Adapter::Mcga:
    case Adapter::Vga: return 15;
    default: return 13;
  }
}

bool MonochromeMode(std::uint8_t mode) { return mode == 7; }

}  // namespace

CivilTime CivilTimeAfter(const CivilTime& start, std::int64_t ns) {
  using namespace std::chrono;
  const sys_days day{year{start.Date.Year} / month{start.Date.Month} / start.Date.Day};
  // The sum is one point in time, so carries run through to the date: 31 December 23:59:59.99 plus
  // 10 ms is 1 January 00:00:00.00 of the next year.
  const auto moment = day + hours{start.Time.Hour} + minutes{start.Time.Minute} +
                      seconds{start.Time.Second} + milliseconds{start.Time.Hundredths * 10} +
                      nanoseconds{ns};
  const sys_days today = floor<days>(moment);
  const year_month_day date{today};
  const hh_mm_ss clock{floor<milliseconds>(moment - today)};
  CivilTime result;
  result.Date = {static_cast<std::uint16_t>(static_cast<int>(date.year())),
                 static_cast<std::uint16_t>(static_cast<unsigned>(date.month())),
                 static_cast<std::uint16_t>(static_cast<unsigned>(date.day()))};
  result.Time = {static_cast<std::uint16_t>(clock.hours().count()),
                 static_cast<std::uint16_t>(clock.minutes().count()),
                 static_cast<std::uint16_t>(clock.seconds().count()),
                 static_cast<std::uint16_t>(clock.subseconds().count() / 10)};
  return result;
}

Platform::Platform(PlatformBackend& backend, ProcessContext context)
    : backend_(backend),
      display_(backend.Display()),
      files_(std::move(context.WorkingDirectory)),
      data_directories_(std::move(context.DataDirectories)),
      arguments_(std::move(context.Arguments)),
      fixed_seed_(context.RandomSeed),
      heap_(context.HeapSize) {
  cell_bottom_ = FontBottom(display_.Card);
  video_.resize(std::size_t{display_.Cols} * display_.Rows * 2);
  SetVideoMode(display_.Mode);
  for (const std::string& entry : context.Environment) {
    environment_.insert(environment_.end(), entry.begin(), entry.end());
    environment_.push_back(0);
  }
  // The closing zero goes in even when there are no entries, so a reader of the block finds its
  // end.
  environment_.push_back(0);
  files_.SetMirror(backend_.Mirror());
  backend_.Attach(*this);
  // Interrupts count from here, so the time spent on the steps above owes none.
  timer_base_ns_ = backend_.NowNs();
}

Platform::~Platform() { backend_.Detach(); }

// ---- Text screen ----

void Platform::SetVideoMode(std::uint8_t mode) {
  // Changes the mode number, the cells and the cursor, but not the page's size, which stays as the
  // backend's display gave it.
  mode_ = mode;
  for (std::size_t i = 0; i < video_.size(); i += 2) {
    video_[i] = 0x20;
    video_[i + 1] = 0x07;
  }
  cursor_col_ = cursor_row_ = 0;
  if (MonochromeMode(mode)) {
    cursor_start_ = 0x0B;
    cursor_end_ = 0x0C;
  } else {
    cursor_start_ = 0x06;
    cursor_end_ = 0x07;
  }
}

void Platform::SetCursorPos(std::uint8_t col, std::uint8_t row) {
  cursor_col_ = col;
  cursor_row_ = row;
}

void Platform::GetCursorPos(std::uint8_t& col, std::uint8_t& row) const {
  col = cursor_col_;
  row = cursor_row_;
}

void Platform::SetCursorShape(std::uint8_t start, std::uint8_t end) {
  cursor_start_ = start;
  cursor_end_ = end;
}

void Platform::GetCursorShape(std::uint8_t& start, std::uint8_t& end) const {
  start = cursor_start_;
  end = cursor_end_;
}

ScreenFrame Platform::Frame() const {
  ScreenFrame frame;
  // A page shown over the program's counts only if it has exactly the same size, so an empty one
  // brings the program's back. Cells is a view into the platform's own vector, so a frame must not
  // be kept across a ShowOver.
  frame.Cells = shown_over_.size() == video_.size() ? shown_over_ : video_;
  frame.Cols = display_.Cols;
  frame.Rows = display_.Rows;
  frame.CursorCol = cursor_col_;
  frame.CursorRow = cursor_row_;
  frame.CursorStart = cursor_start_;
  frame.CursorEnd = cursor_end_;
  frame.CellBottom = cell_bottom_;
  frame.Blink = blink_;
  return frame;
}

void Platform::ShowOver(std::vector<std::uint8_t> cells) { shown_over_ = std::move(cells); }

void Platform::Present() { backend_.Present(Frame()); }

// ---- Keyboard ----

bool Platform::KeyWaiting() {
  backend_.Poll();
  CatchUp();
  return !keys_.Empty();
}

MachineInput Platform::TakeKey() {
  while (!KeyWaiting()) WaitForInterrupt();
  const MachineInput key = *keys_.Take();
  // Set as the key is taken, not as it arrives, so ShiftState goes with the key last read even
  // when later ones are already in the buffer.
  shift_ = key.Shift;
  return key;
}

std::uint8_t Platform::ShiftState() {
  CatchUp();
  return shift_;
}

void Platform::Deliver(const MachineInput& input) {
  switch (input.What) {
    case MachineInput::Kind::Key: {
      // The taps see the key and nothing a backend may have left beside it.
      const MachineInput key = MachineInput::Key(input.Word, input.Shift, input.From);
      if (!Tapped(key)) return;
      // Interrupts already due run before the key goes in, which keeps the order the hardware
      // would have had. The wake count rises even if the buffer is full.
      CatchUp();
      ++wake_events_;
      keys_.Put(key);  // a full buffer drops the key, as on the PC
      return;
    }
    case MachineInput::Kind::Break:
      if (!Tapped(MachineInput::Break())) return;
      CatchUp();
      ++wake_events_;
      // The handler runs before the key is stored, so anything it does to the key buffer leaves
      // this Ctrl-C in place.
      break_vector_->Interrupt();
      keys_.Put(MachineInput::Key(0x2E03, 0x04));
      return;
    case MachineInput::Kind::MouseMove: MouseMoved(input.Col, input.Row); return;
    case MachineInput::Kind::MouseButton: MouseButtonChanged(input.Right, input.Pressed); return;
  }
}

// ---- Timer ----

void Platform::ProgramTimer(std::uint8_t channel, std::uint8_t control, std::uint16_t divisor) {
  if (channel > 2) return;
  if (channel == 0) CatchUp();  // what passed at the old rate
  controls_[channel] = control;
  divisors_[channel] = divisor;
  if (channel == 0) {
    // The base and the count belong together: TimeOfInterrupt and CatchUp number interrupts from
    // this moment at the new rate.
    timer_base_ns_ = backend_.NowNs();
    interrupts_done_ = 0;
  }
}

std::int64_t Platform::TimeOfInterrupt(std::uint64_t index) const {
  const std::int64_t period = divisors_[0] == 0 ? 65536 : divisors_[0];
  // With divisor 0 the period is 65536 clocks, so interrupt 1 falls about 54.9 ms after the base
  // and interrupt 2 about 109.9 ms after it.
  return timer_base_ns_ + NsFor(static_cast<std::int64_t>(index) * period);
}

void Platform::CatchUp() {
  const std::int64_t period = divisors_[0] == 0 ? 65536 : divisors_[0];
  // The total due is worked out from the base each time rather than added up call by call, so
  // rounding does not build up.
  const auto due = static_cast<std::uint64_t>(ClocksIn(backend_.NowNs() - timer_base_ns_) / period);
  while (interrupts_done_ < due) {
    // Counted before the handler runs, so a handler that itself calls into CatchUp does not get
    // the same interrupt again.
    ++interrupts_done_;
    // Asked before the handler runs, while the answer still counts this interrupt: 1 means that
    // this is the one that may change something.
    if (timer_vector_->InterruptsUntilWake() <= 1) ++wake_events_;
    timer_vector_->Interrupt();
  }
}

void Platform::ResyncTimer() {
  const std::int64_t period = divisors_[0] == 0 ? 65536 : divisors_[0];
  // Marks the missed interrupts as done without calling the handler. The base stays, so later ones
  // keep their rhythm, and the maximum keeps the count from going back.
  interrupts_done_ =
      std::max(interrupts_done_,
               static_cast<std::uint64_t>(ClocksIn(backend_.NowNs() - timer_base_ns_) / period));
}

void Platform::WriteSpeakerPort(std::uint8_t value) {
  // Only bit 1 going from set to clear silences the tone; writing a value with the bit set starts
  // none.
  if ((speaker_port_ & 0x02) && !(value & 0x02)) backend_.Tone(0);
  speaker_port_ = value;
}

// ---- Time ----

std::uint32_t Platform::MonotonicMs() {
  CatchUp();
  // The 32-bit count wraps after about 49.7 days, so spans should be taken as unsigned
  // differences.
  return static_cast<std::uint32_t>(backend_.NowNs() / 1'000'000);
}

DateRec Platform::GetDate() {
  CatchUp();
  return backend_.LocalTime(backend_.NowNs()).Date;
}

TimeRec Platform::GetTime() {
  CatchUp();
  return backend_.LocalTime(backend_.NowNs()).Time;
}

void Platform::Delay(std::uint32_t ms) { Sleep(ms, false); }

bool Platform::DelayUntilKey(std::uint32_t ms) { return Sleep(ms, true); }

bool Platform::Sleep(std::uint32_t ms, bool until_key) {
  Present();
  // A fixed end time, so waking early for some other event does not lengthen the delay.
  const std::int64_t target = backend_.NowNs() + std::int64_t{ms} * 1'000'000;
  for (;;) {
    backend_.Poll();
    CatchUp();
    // Checked before the time, so a key that is there when the delay runs out still counts. Even a
    // delay of 0 polls and catches up once.
    if (until_key && !keys_.Empty()) return true;
    if (backend_.NowNs() >= target) return false;
    backend_.Wait(target, true);
  }
}

void Platform::WaitForInterrupt() {
  Present();
  // Noted before the poll, so an event raised by Poll, CatchUp or AtWait already ends the wait,
  // and the loop is never entered.
  const std::uint64_t before = wake_events_;
  backend_.Poll();
  CatchUp();
  if (wait_input_ != nullptr) wait_input_->AtWait();
  while (wake_events_ == before) {
    // A handler's 0 is raised to 1, as the interrupt already done lies in the past. With 100 done
    // and a hint of 3, the deadline is the time of interrupt 103; UINT32_MAX means that only input
    // can end the wait.
    const std::uint32_t hint = std::max<std::uint32_t>(1, timer_vector_->InterruptsUntilWake());
    const std::int64_t deadline =
        hint == UINT32_MAX ? kNever : TimeOfInterrupt(interrupts_done_ + hint);
    backend_.Wait(deadline, false);
    CatchUp();
  }
}

void Platform::WaitForKey() {
  while (!KeyWaiting()) {
    Present();
    backend_.Wait(kNever, false);
  }
}

// ---- Speaker ----

void Platform::Sound(std::uint16_t hz) {
  speaker_port_ |= 0x03;
  backend_.Tone(hz);
}

bool Platform::SpeakerAudible() const { return backend_.SpeakerAudible(); }

void Platform::NoSound() {
  speaker_port_ &= static_cast<std::uint8_t>(~0x03);
  backend_.Tone(0);
}

// ---- Mouse driver ----

bool Platform::MouseReset() {
  mouse_present_ = backend_.MousePresent();
  mouse_min_x_ = 0;
  // The driver counts 8 pixels to a cell both ways: 80 columns give 0 to 639, and 25 rows give 0
  // to 199.
  mouse_max_x_ = static_cast<std::int16_t>(display_.Cols * 8 - 1);
  mouse_min_y_ = 0;
  mouse_max_y_ = static_cast<std::int16_t>(display_.Rows * 8 - 1);
  mouse_col_ = display_.Cols / 2;
  mouse_row_ = display_.Rows / 2;
  mickeys_x_ = mickeys_y_ = 0;
  mouse_mask_ = 0;
  mouse_handler_ = nullptr;
  return mouse_present_;
}

void Platform::MouseSetHorizontalRange(std::int16_t min_px, std::int16_t max_px) {
  // Limits given in the wrong order are swapped, which std::clamp needs. A pointer left outside
  // moves in at once, without mickeys or an event.
  mouse_min_x_ = std::min(min_px, max_px);
  mouse_max_x_ = std::max(min_px, max_px);
  mouse_col_ = std::clamp(mouse_col_, mouse_min_x_ / 8, mouse_max_x_ / 8);
}

void Platform::MouseSetVerticalRange(std::int16_t min_px, std::int16_t max_px) {
  mouse_min_y_ = std::min(min_px, max_px);
  mouse_max_y_ = std::max(min_px, max_px);
  mouse_row_ = std::clamp(mouse_row_, mouse_min_y_ / 8, mouse_max_y_ / 8);
}

void Platform::MouseSetPosition(std::int16_t x_px, std::int16_t y_px) {
  mouse_col_ = std::clamp(x_px / 8, mouse_min_x_ / 8, mouse_max_x_ / 8);
  mouse_row_ = std::clamp(y_px / 8, mouse_min_y_ / 8, mouse_max_y_ / 8);
  mickeys_x_ = mickeys_y_ = 0;
}

bool Platform::PointerWanted() const { return mouse_used_ || !backend_.OwnPointer(); }

void Platform::MouseReadMotion(std::int16_t& dx, std::int16_t& dy) {
  dx = mickeys_x_;
  dy = mickeys_y_;
  mickeys_x_ = mickeys_y_ = 0;
}

void Platform::MouseSetEventHandler(std::uint16_t mask, MouseEventHandler* handler) {
  mouse_mask_ = mask;
  mouse_handler_ = handler;
}

void Platform::MouseMoved(int col, int row) {
  if (!mouse_present_) return;
  col = std::clamp(col, mouse_min_x_ / 8, mouse_max_x_ / 8);
  row = std::clamp(row, mouse_min_y_ / 8, mouse_max_y_ / 8);
  // Motion within one cell ends here, before the tap, so it is neither recorded nor wakes the
  // program.
  if (col == mouse_col_ && row == mouse_row_) return;
  // As a recording and the other machine keep it: a byte a coordinate.
  if (!Tapped(
          MachineInput::MouseAt(static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row)))) {
    return;
  }
  mouse_used_ = true;
  // The driver's default ratio: 8 mickeys per 8 pixels across, 16 down.
  mickeys_x_ = static_cast<std::int16_t>(mickeys_x_ + (col - mouse_col_) * 8);
  // Measured from the old cell, so this must come before the position is updated: 3 columns left
  // and 2 rows down add -24 and 32.
  mickeys_y_ = static_cast<std::int16_t>(mickeys_y_ + (row - mouse_row_) * 16);
  mouse_col_ = col;
  mouse_row_ = row;
  MouseEventRaised(0x01);
}

void Platform::MouseButtonChanged(bool right, bool pressed) {
  if (!mouse_present_) return;
  if (!Tapped(MachineInput::MouseButton(right, pressed))) return;
  mouse_used_ = true;
  const std::uint16_t bit = right ? (pressed ? 0x08 : 0x10) : (pressed ? 0x02 : 0x04);
  MouseEventRaised(bit);
}

void Platform::MouseEventRaised(std::uint16_t events) {
  CatchUp();
  // Counts as a wake even when no handler is installed or the mask leaves the event out.
  ++wake_events_;
  if (mouse_handler_ != nullptr && (events & mouse_mask_) != 0) {
    mouse_handler_->MouseEvent(events & mouse_mask_);
  }
}

// ---- Exit, random ----

void Platform::Halt(std::uint16_t code) {
  shown_over_.clear();
  // An exit procedure may end the program anew; the inner Halt then runs
  // the rest of the chain and its code is the one that counts.
  while (ExitProc) {
    // Moved out and cleared first, so the procedure can link its predecessor into ExitProc while
    // it runs, and the loop ends when none has been linked.
    ExitProcedure procedure = std::move(ExitProc);
    ExitProc = nullptr;
    procedure();
  }
  break_vector_ = &runtime_break_;
  // However the program ended, its temporary files end with it.
  files_.Temporaries().DeleteAll();
  // Only the low byte counts, so 256 ends as 0; after a fault the code is kFaultExitCode whatever
  // was asked for.
  const int exit_code = faulted_ ? kFaultExitCode : code & 0xFF;
  backend_.Ending(Frame(), exit_code);
  throw ProgramEnded{exit_code};
}

void Platform::HaltAfterFault() {
  // Set before Halt, because an exit procedure may call Halt itself with a code of its own.
  faulted_ = true;
  Halt(0);
}

void Platform::DeliverEndRequest() {
  backend_.EndRequested();
  // Once: a second request while the first is served changes nothing.
  if (std::function<void()> hang_up = std::move(HangUpProc)) {
    // A moved-from std::function may still hold something, so it is emptied explicitly.
    HangUpProc = nullptr;
    hang_up();
  }
  Halt(0);
}

void Platform::Randomize() {
  // Read even when the seed is fixed, so the catch-up inside GetTime happens either way.
  const TimeRec now = GetTime();
  random_.RandSeed = fixed_seed_ ? *fixed_seed_ : SeedFromTime(now);
}

std::uint32_t Platform::SeedFromTime(const TimeRec& t) {
  // One byte a field, the hour highest: 13:45:30.25 gives 0x0D2D1E19.
  return (static_cast<std::uint32_t>(t.Hour << 8 | t.Minute) << 16) |
         static_cast<std::uint32_t>(t.Second << 8 | t.Hundredths);
}

}  // namespace kamrel::platform
