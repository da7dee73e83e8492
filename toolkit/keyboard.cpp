/*
 * Gathers key input from three sources and hands it out as a character code plus a shared flag,
 * extended_key_, that tells whether the code is a scan code. WaitKey loops over GetKey, which
 * takes from the push-back ring first, then the BIOS, then a pending mouse event. Ring and BIOS
 * keys pass through ApplyHotKeys, which may swallow them. Between attempts the loop redraws the
 * date and time displays and runs the idle hook. The flag belongs to the last key read, so it must
 * be consulted before another read changes it.
 */
#include "toolkit/keyboard.h"

#include "base/key_codes.h"
#include "screen/formatting.h"

namespace kamrel::toolkit {

Keyboard::Keyboard(platform::Platform& machine, screen::ScreenModule& screen,
                   windows::ProgramControl& control, windows::TextWriter& writer)
    : machine_(machine), screen_(screen), control_(control), writer_(writer) {}

void Keyboard::InitKeyboard() {
  control_.BreakOff();
  control_.InstallBreakHandler();
  KeyQueue.Capacity = 256;
  KeyQueue.FreeCount = 256;
}

std::uint8_t Keyboard::ReadBiosKey() {
  platform::Hand from = platform::Hand::Both;
  return ReadBiosKey(from);
}

// The low byte of the word is the character; when it is zero, the high byte is returned as an
// extended code. So 0x4800 gives 0x48 with the flag 1, while 0x1E61 gives 0x61 with the flag 0.
std::uint8_t Keyboard::ReadBiosKey(platform::Hand& from) {
  const platform::MachineInput key = machine_.TakeKey();
  const auto ascii = static_cast<std::uint8_t>(key.Word & 0xFF);
  extended_key_ = ascii == 0 ? 1 : 0;
  from = key.From;
  return ascii == 0 ? static_cast<std::uint8_t>(key.Word >> 8) : ascii;
}

bool Keyboard::BiosKeyWaiting() { return machine_.KeyWaiting(); }

std::uint8_t Keyboard::GetShiftState() { return machine_.ShiftState(); }

// Inserts before the head, so the stuffed key is the next one read and several come out in reverse
// order.
bool Keyboard::StuffBiosKey(std::uint8_t key, bool extended) {
  platform::BiosKeyBuffer& bios = machine_.KeyBuffer();
  std::uint16_t head = bios.Head;
  // Steps back around the ring: with a start of 30 and an end of 62, a head of 30 becomes 60.
  if (head == bios.BufferStart) head = bios.BufferEnd;
  head = static_cast<std::uint16_t>(head - 2);
  // Head equal to tail means an empty buffer, so one slot must stay unused and the key is refused.
  if (head == bios.Tail) return false;
  bios.SetWordAt(head, extended ? static_cast<std::uint16_t>(key << 8) : key);
  bios.Head = head;
  return true;
}

bool Keyboard::PutBackKey(std::uint8_t key, bool extended, platform::Hand from) {
  // A plain zero is refused, but an extended zero is accepted because it is the mouse pseudo key.
  if (KeyQueue.FreeCount == 0 || (key == 0 && !extended)) return false;
  KeyQueue.Keys[KeyQueue.PutIndex] = key;
  KeyQueue.Flags[KeyQueue.PutIndex] = extended ? 1 : 0;
  KeyQueue.Hands[KeyQueue.PutIndex] = from;
  ++KeyQueue.PutIndex;
  --KeyQueue.FreeCount;
  return true;
}

// Equal indices occur both when the ring is full and when it is empty, so FreeCount has to be
// reset as well.
void Keyboard::ClearKeyQueue() {
  KeyQueue.PutIndex = KeyQueue.TakeIndex;
  KeyQueue.FreeCount = KeyQueue.Capacity;
}

void Keyboard::FlushKeys() {
  ClearKeyQueue();
  while (BiosKeyWaiting()) ReadBiosKey();
  // The discarded reads leave their own flag behind.
  extended_key_ = 0;
  if (screen_.switches.MouseEnabled) screen_.mouse.FlushMouse();
}

// Returns false when the key was consumed as a hot key; GetKey then reports no key, although its
// output argument has already been written.
bool Keyboard::ApplyHotKeys(std::uint8_t key) {
  if (key == 0 || extended_key_ != 1) return true;
  if (key == SoundHotKey) {
    screen_.switches.SoundEnabled = !screen_.switches.SoundEnabled;
    return false;
  }
  if (key == MouseHotKey && screen_.mouse.MouseDriverPresent()) {
    if (screen_.switches.MouseEnabled) {
      screen_.mouse.UninstallMouse();
      screen_.switches.MouseEnabled = 0;
    } else {
      screen_.switches.MouseEnabled = 1;
      screen_.mouse.InstallMouse();
    }
    return false;
  }
  return true;
}

bool Keyboard::GetKey(std::uint8_t& key) {
  platform::Hand from = platform::Hand::Both;
  return GetKey(key, from);
}

bool Keyboard::GetKey(std::uint8_t& key, platform::Hand& from) {
  if (machine_.BreakCheck && control_.BreakPressed) control_.AbortProgram({});
  if (!KeyQueueEmpty()) {
    key = KeyQueue.Keys[KeyQueue.TakeIndex];
    extended_key_ = KeyQueue.Flags[KeyQueue.TakeIndex];
    from = KeyQueue.Hands[KeyQueue.TakeIndex];
    ++KeyQueue.TakeIndex;
    ++KeyQueue.FreeCount;
    return ApplyHotKeys(key);
  }
  if (BiosKeyWaiting()) {
    key = ReadBiosKey(from);
    // Only keys fresh from the BIOS are translated; a key put back keeps the code it was queued
    // with.
    if (extended_key_ == 1 && (GetShiftState() & keys::kShiftCtrl)) {
      if (key == keys::scan::kUp) key = keys::scan::kCtrlUp;
      if (key == keys::scan::kDown) key = keys::scan::kCtrlDown;
    }
    return ApplyHotKeys(key);
  }
  if (screen_.mouse.MouseEventPending()) {
    extended_key_ = 1;
    from = platform::Hand::Both;
    key = 0;
    return true;
  }
  return false;
}

void Keyboard::WaitKey(std::uint8_t& key) {
  for (;;) {
    const bool changed = RefreshDate(false);
    // A redrawn date forces the time to be redrawn too, even within the same second.
    RefreshTime(changed);
    if (KeyIdleHookEnabled && KeyIdleHook) KeyIdleHook();
    if (GetKey(key)) return;
    machine_.WaitForInterrupt();
  }
}

bool Keyboard::RefreshDate(bool forced) {
  if (DateDisplay.Col == 0 && DateDisplay.Row == 0) return false;
  const platform::DateRec today = machine_.GetDate();
  if (today == shown_date_ && !forced) return false;
  shown_date_ = today;
  WriteDisplay(DateDisplay, FormatDate(today, DateDisplay.Style, screen_.info.BlankChar));
  return true;
}

bool Keyboard::RefreshTime(bool forced) {
  if (TimeDisplay.Col == 0 && TimeDisplay.Row == 0) return false;
  const platform::TimeRec now = machine_.GetTime();
  if (now.Second == shown_time_.Second && !forced) return false;
  shown_time_ = now;
  WriteDisplay(TimeDisplay, FormatTime(now, {}));
  return true;
}

// Runs in the middle of a wait, so the screen state is pushed and popped around the window and
// attribute changes.
void Keyboard::WriteDisplay(const ClockDisplay& display, std::string_view text) {
  screen::TextScreen& out = screen_.text;
  out.PushScreenState();
  out.SetWindow(display.Col, display.Row, static_cast<std::uint8_t>(display.Col + text.size() - 1),
                display.Row);
  out.SetCurAttr(display.Attr);
  writer_.WriteStr(text);
  out.PopScreenState();
}

ShortString<10> FormatDate(const platform::DateRec& date, std::int8_t style, std::uint8_t blank) {
  const std::uint8_t separator = style == 0 ? '.' : '-';
  String255 text = screen::WordStr(style == 0 ? date.Day : date.Month);
  text.Append(separator).Append(screen::WordStr(style == 0 ? date.Month : date.Day));
  text.Append(separator).Append(screen::WordStr(date.Year));
  // The fixed width lets a short date cover a longer one: 1.1.2000 gets two blanks in front and
  // overwrites all of 31.12.1999.
  screen::PadLeft(text, blank, 10);
  return text;
}

ShortString<8> FormatTime(const platform::TimeRec& time, std::string_view fields) {
  String255 wanted = screen::UpperStr(fields.substr(0, 3));
  if (wanted.Empty()) wanted = "HMS";
  const auto asks = [&](char c) { return screen::CharPos(c, wanted) != 0; };
  const auto two_digits = [](std::uint16_t v) {
    return screen::FormatNumber(v, 10, 2, '0', screen::NumKind::Unsigned16Word);
  };
  String255 text;
  if (asks('H')) text.Append(two_digits(time.Hour));
  if (asks('M')) text.Append(':').Append(two_digits(time.Minute));
  if (asks('S')) text.Append(':').Append(two_digits(time.Second));
  // Without hours the text starts with a separator: "MS" at 9:05:07 builds ":05:07", which becomes
  // "05:07".
  if (!text.Empty() && text[0] == ':') text.Erase(0, 1);
  return text;
}

}  // namespace kamrel::toolkit
