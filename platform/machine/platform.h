// platform/machine/: the PC the program runs on -- Platform, the backend interface, the
// keyboard BIOS's buffer, DOS's files, the runtime's heap, random numbers and text files, the
// page as text, the top of every run, and the process and clocks as the host gives them.
//
// The machine the program runs on: what the PC, its BIOS, DOS and the
// runtime used to give, as one object. The upper layers see only this
// class; where time passes, where keys come from and where the page and the
// speaker go is the business of a PlatformBackend (headless for the tests;
// the terminal, the desktop window or the page for play; a recording, a
// replay or the lockstep layer between).
//
// Interrupts (timer, Ctrl-Break, mouse events) and key arrivals are
// delivered here, at the platform's own entry points: every call that reads
// the keyboard, the clock or waits first catches up what the hardware would
// have done meanwhile. Every wait blocks in the backend until the next
// moment anything can change, and the page is presented whenever the program
// waits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/bios_key_buffer.h"
#include "platform/machine/dos_files.h"
#include "platform/machine/machine_input.h"
#include "platform/machine/runtime_heap.h"
#include "platform/machine/runtime_random.h"
#include "platform/machine/runtime_text_files.h"

namespace kamrel::platform {

class PlatformBackend;

struct DateRec {
  std::uint16_t Year = 0;
  std::uint16_t Month = 0;
  std::uint16_t Day = 0;
  bool operator==(const DateRec&) const = default;
};

struct TimeRec {
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
  std::uint16_t Second = 0;
  std::uint16_t Hundredths = 0;
  bool operator==(const TimeRec&) const = default;
};

struct CivilTime {
  DateRec Date;
  TimeRec Time;
  bool operator==(const CivilTime&) const = default;
};

// The moment `ns` nanoseconds after `start`, on the calendar.
CivilTime CivilTimeAfter(const CivilTime& start, std::int64_t ns);

enum class Adapter : std::uint8_t { Mda, Hgc, Cga, Mcga, Ega, Vga };

// What a display detection finds: the adapter and the text mode it runs in.
struct DisplayConfig {
  Adapter Card = Adapter::Vga;
  std::uint8_t Mode = 3;
  std::uint8_t Cols = 80;
  std::uint8_t Rows = 25;
  bool operator==(const DisplayConfig&) const = default;
};

// What a backend reports where there is no colour.
inline constexpr DisplayConfig kMonochromeDisplay = {Adapter::Hgc, 7, 80, 25};

// Bit 5 of the cursor's start line switches it off, as on the PC.
inline constexpr std::uint8_t kCursorOff = 0x20;

// The page as the backend presents it.
struct ScreenFrame {
  std::span<const std::uint8_t> Cells;  // character, attribute, row by row
  std::uint8_t Cols = 80;
  std::uint8_t Rows = 25;
  std::uint8_t CursorCol = 0;  // 0-based
  std::uint8_t CursorRow = 0;
  std::uint8_t CursorStart = 6;  // scan lines; kCursorOff hides it
  std::uint8_t CursorEnd = 7;
  std::uint8_t CellBottom = 15;  // last scan line of a character cell
  bool Blink = true;             // attribute bit 7: blink (true) or bright background
};

class InterruptHandler {
 public:
  virtual void Interrupt() = 0;

 protected:
  ~InterruptHandler() = default;
};

class TimerInterruptHandler : public InterruptHandler {
 public:
  // After how many more timer interrupts this handler may next change
  // something the main line waits for; the platform need not wake the
  // program before that.
  virtual std::uint32_t InterruptsUntilWake() const = 0;

 protected:
  ~TimerInterruptHandler() = default;
};

class MouseEventHandler {
 public:
  // `events`: bit 0 movement, 1 left pressed, 2 left released, 3 right
  // pressed, 4 right released (only the bits of the installed mask).
  virtual void MouseEvent(std::uint16_t events) = 0;

 protected:
  ~MouseEventHandler() = default;
};

// Thrown by Halt after the exit procedures have run; the program's top
// level catches it and ends the process with the code. The only exception
// the program uses.
struct ProgramEnded {
  int ExitCode;
};

using ExitProcedure = std::function<void()>;

// Sees every input before the platform takes it: a recording writes it
// down, a replay keeps the keyboard out.
class InputTap {
 public:
  // False: the platform ignores the input.
  virtual bool Take(const MachineInput& input) = 0;

 protected:
  ~InputTap() = default;
};

// Input the program makes for itself, as a computer player at the
// keyboard would: asked at the start of every wait for an interrupt, before
// the platform blocks, it may deliver inputs through the entry points, and
// they pass the taps as any other. A recording keeps what it typed, so a
// replay runs without it.
class WaitInput {
 public:
  virtual void AtWait() = 0;

 protected:
  ~WaitInput() = default;
};

// What the process was started with.
struct ProcessContext {
  std::vector<std::string> Arguments;    // without the program's own name
  std::vector<std::string> Environment;  // "NAME=value"
  std::string WorkingDirectory;          // for relative file names; "" = the process's
  // Where the program's own data files were installed, best first; each ends with "/".
  std::vector<std::string> DataDirectories;
  std::int32_t HeapSize = RuntimeHeap::kDefaultSize;
  // The random generator's seed in place of the time of day (a replay).
  std::optional<std::uint32_t> RandomSeed;
};

class Platform {
 public:
  static constexpr std::int64_t kPitInputHz = 1193182;
  static constexpr std::int64_t kNever = INT64_MAX;

  Platform(PlatformBackend& backend, ProcessContext context);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // ---- Text screen: the page and the video BIOS ----
  std::uint8_t* VideoMemory() { return video_.data(); }
  const std::uint8_t* VideoMemory() const { return video_.data(); }
  std::size_t VideoBytes() const { return video_.size(); }
  std::uint8_t VideoMode() const { return mode_; }
  std::uint8_t ScreenCols() const { return display_.Cols; }
  std::uint8_t ScreenRows() const { return display_.Rows; }
  std::uint8_t ActivePage() const { return page_; }
  Adapter DisplayCard() const { return display_.Card; }
  // Sets a text mode: the page is blanked and the cursor homed.
  void SetVideoMode(std::uint8_t mode);
  void SetActivePage(std::uint8_t page) { page_ = page; }
  void SetCursorPos(std::uint8_t col, std::uint8_t row);
  void GetCursorPos(std::uint8_t& col, std::uint8_t& row) const;
  void SetCursorShape(std::uint8_t start, std::uint8_t end);
  void GetCursorShape(std::uint8_t& start, std::uint8_t& end) const;
  void SetBlink(bool on) { blink_ = on; }
  bool Blink() const { return blink_; }
  bool CheckSnow = false;  // the runtime's snow flag (no CGA here: stays off)

  // ---- Keyboard BIOS and Ctrl-Break ----
  BiosKeyBuffer& KeyBuffer() { return keys_; }
  bool KeyWaiting();
  // Waits for a key and takes it: scan code in the high byte, ASCII in the low.
  std::uint16_t ReadKey() { return TakeKey().Word; }
  // The same key whole: its word, its shift state and the hand that typed it.
  MachineInput TakeKey();
  // Shift state of the key read last (bit 2: Ctrl, bit 5: NumLock).
  std::uint8_t ShiftState();
  InterruptHandler* BreakVector() const { return break_vector_; }
  void SetBreakVector(InterruptHandler* handler) { break_vector_ = handler; }
  bool BreakCheck = true;      // the runtime's break-checking switch
  bool DosBreakCheck = false;  // the operating system's Ctrl-Break checking

  // ---- Interval timer and speaker port ----
  TimerInterruptHandler* TimerVector() const { return timer_vector_; }
  void SetTimerVector(TimerInterruptHandler* handler) { timer_vector_ = handler; }
  // Loads a channel: the control word and the divisor (0 counts as 65536).
  // Channel 0 sets the rate of the timer interrupt from now on.
  void ProgramTimer(std::uint8_t channel, std::uint8_t control, std::uint16_t divisor);
  std::uint16_t TimerDivisor(std::uint8_t channel) const { return divisors_[channel % 3]; }
  std::uint8_t TimerControl(std::uint8_t channel) const { return controls_[channel % 3]; }
  // Port 61h: bit 0 gates timer 2, bit 1 connects it to the speaker;
  // clearing bit 1 silences a tone.
  std::uint8_t SpeakerPort() const { return speaker_port_; }
  void WriteSpeakerPort(std::uint8_t value);

  // ---- Time ----
  std::uint32_t MonotonicMs();
  DateRec GetDate();
  TimeRec GetTime();
  void Delay(std::uint32_t ms);
  // Like Delay, but ends as soon as a key is waiting; true when one is.
  bool DelayUntilKey(std::uint32_t ms);
  // Waits for the next interrupt or key that may matter to the program.
  void WaitForInterrupt();
  // Waits until a key is waiting, and leaves it there. The interrupts that
  // pass meanwhile are caught up when it comes, so a program that waits for
  // a key alone sleeps until there is one.
  void WaitForKey();

  // ---- Speaker (the runtime's tone on and off) ----
  void Sound(std::uint16_t hz);
  void NoSound();
  // False where no tone can be heard (no sound device).
  bool SpeakerAudible() const;

  // ---- Mouse driver ----
  // Resets the driver; true when a mouse is there.
  bool MouseReset();
  void MouseSetHorizontalRange(std::int16_t min_px, std::int16_t max_px);
  void MouseSetVerticalRange(std::int16_t min_px, std::int16_t max_px);
  // Puts the driver's pointer at a pixel position. The terminal reports
  // where the user's pointer is; the motion from here to there is what the
  // program reads next, and motion not yet read is dropped.
  void MouseSetPosition(std::int16_t x_px, std::int16_t y_px);
  // Mickeys moved since the last call.
  void MouseReadMotion(std::int16_t& dx, std::int16_t& dy);
  // Whether the program's own pointer should show: where the user has one
  // of their own (a terminal's), only once the mouse has been used.
  bool PointerWanted() const;
  void MouseSetEventHandler(std::uint16_t mask, MouseEventHandler* handler);

  // ---- Files, environment, command line, exit, heap, random ----
  DosFiles& Files() { return files_; }
  RuntimeTextFiles& TextFiles() { return text_files_; }
  const std::vector<std::string>& DataDirectories() const { return data_directories_; }
  // NAME=value entries, each ended by a zero byte, the block by one more.
  std::span<const std::uint8_t> EnvironmentBlock() const { return environment_; }
  const std::vector<std::string>& Arguments() const { return arguments_; }
  ExitProcedure ExitProc;  // head of the exit chain; each procedure re-links its predecessor
  // Runs the exit chain, deletes the temporary files and ends the program with
  // the low byte of `code`.
  [[noreturn]] void Halt(std::uint16_t code);
  // Ends like Halt after a fault that escaped the program; whatever the exit
  // procedures halt with, the exit code says the program failed.
  [[noreturn]] void HaltAfterFault();
  static constexpr int kFaultExitCode = 1;
  // What the program does when the world asks it to end (the terminal hung
  // up, SIGTERM, the window closed) before it ends as a halt does; nobody
  // may be there to answer, so it must not wait for the user.
  std::function<void()> HangUpProc;
  RuntimeRandom& Random() { return random_; }
  // Seeds the generator from the time of day, or with the process's fixed seed.
  void Randomize();
  // The seed the time of day gives.
  static std::uint32_t SeedFromTime(const TimeRec& time);
  RuntimeHeap& Heap() { return heap_; }

  // ---- Entry points of the backend ----
  // Every input below passes `tap` first; null: none. Returns the tap it
  // replaces, to which `tap` hands on what it lets through.
  InputTap* SetInputTap(InputTap* tap) { return std::exchange(tap_, tap); }
  // Null: none. Returns the one it replaces.
  WaitInput* SetWaitInput(WaitInput* source) { return std::exchange(wait_input_, source); }
  // The world asks the program to end: HangUpProc, then Halt(0).
  [[noreturn]] void DeliverEndRequest();
  // A key, Ctrl-Break, the pointer at a cell or a mouse button, as the
  // hardware would have raised it.
  void Deliver(const MachineInput& input);
  // The page as it is now, for presenting.
  ScreenFrame Frame() const;
  // A page of a backend's own, presented in place of the program's while
  // the program waits (a notice over the game, say); the program's page
  // stays as it is and comes back with an empty one, or when it ends.
  void ShowOver(std::vector<std::uint8_t> cells);
  // Forget interrupts missed while the process stood still (after a suspend).
  void ResyncTimer();

 private:
  class BiosClock final : public TimerInterruptHandler {
   public:
    void Interrupt() override { ++Ticks; }
    std::uint32_t InterruptsUntilWake() const override { return UINT32_MAX; }
    std::uint32_t Ticks = 0;
  };
  class RuntimeBreak final : public InterruptHandler {
   public:
    void Interrupt() override {}
  };

  void CatchUp();
  void Present();
  // Waits ms, or less when until_key and a key comes; true when one did.
  bool Sleep(std::uint32_t ms, bool until_key);
  std::int64_t TimeOfInterrupt(std::uint64_t index) const;
  void MouseEventRaised(std::uint16_t events);
  void MouseMoved(int col, int row);
  void MouseButtonChanged(bool right, bool pressed);
  bool Tapped(const MachineInput& input) { return tap_ == nullptr || tap_->Take(input); }

  PlatformBackend& backend_;
  DisplayConfig display_;
  std::vector<std::uint8_t> video_;
  std::vector<std::uint8_t> shown_over_;
  std::uint8_t mode_ = 3;
  std::uint8_t page_ = 0;
  std::uint8_t cursor_col_ = 0;
  std::uint8_t cursor_row_ = 0;
  std::uint8_t cursor_start_ = 6;
  std::uint8_t cursor_end_ = 7;
  std::uint8_t cell_bottom_ = 15;
  bool blink_ = true;

  BiosKeyBuffer keys_;
  std::uint8_t shift_ = 0;
  RuntimeBreak runtime_break_;
  InterruptHandler* break_vector_ = &runtime_break_;

  BiosClock bios_clock_;
  TimerInterruptHandler* timer_vector_ = &bios_clock_;
  std::uint16_t divisors_[3] = {0, 0, 0};
  std::uint8_t controls_[3] = {0x36, 0x74, 0xB6};
  std::int64_t timer_base_ns_ = 0;     // when channel 0 was last loaded
  std::uint64_t interrupts_done_ = 0;  // delivered since then
  std::uint64_t wake_events_ = 0;      // keys, breaks, mouse events, waking interrupts
  std::uint8_t speaker_port_ = 0;

  bool mouse_present_ = false;
  std::int16_t mouse_min_x_ = 0, mouse_max_x_ = 639, mouse_min_y_ = 0, mouse_max_y_ = 199;
  int mouse_col_ = 0, mouse_row_ = 0;
  std::int16_t mickeys_x_ = 0, mickeys_y_ = 0;
  std::uint16_t mouse_mask_ = 0;
  bool mouse_used_ = false;
  MouseEventHandler* mouse_handler_ = nullptr;

  bool faulted_ = false;
  DosFiles files_;
  RuntimeTextFiles text_files_{files_};
  std::vector<std::string> data_directories_;
  std::vector<std::uint8_t> environment_;
  std::vector<std::string> arguments_;
  RuntimeRandom random_;
  std::optional<std::uint32_t> fixed_seed_;
  RuntimeHeap heap_;
  InputTap* tap_ = nullptr;
  WaitInput* wait_input_ = nullptr;
};

}  // namespace kamrel::platform
