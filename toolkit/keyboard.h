// Every key the program reads passes through here: the BIOS keyboard
// service folded into one character and the ExtendedKey flag, a push-back
// queue served before the BIOS, a pending mouse event as a pseudo key, the
// two hot keys (sound and mouse on or off), and the Ctrl-Break watch.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "base/key_codes.h"
#include "base/short_string.h"
#include "platform/machine/platform.h"
#include "screen/screen_module.h"
#include "windows/key_input.h"
#include "windows/program_control.h"
#include "windows/text_writer.h"

namespace kamrel::toolkit {

// The push-back ring: byte indices, so wrap-around is free.
struct KeyQueueRec {
  std::array<std::uint8_t, 256> Keys{};
  std::array<std::uint8_t, 256> Flags{};    // the ExtendedKey value of each key
  std::array<platform::Hand, 256> Hands{};  // whose hand typed each key
  std::uint8_t PutIndex = 0;
  std::uint8_t TakeIndex = 0;
  std::uint16_t Capacity = 256;
  std::uint16_t FreeCount = 256;
};

// A clock display of the waiting loop; column and row 0 keep it off.
struct ClockDisplay {
  std::uint8_t Col = 0;
  std::uint8_t Row = 0;
  std::uint8_t Attr = 0x07;
  std::int8_t Style = 0;  // date only
};

class Keyboard final : public windows::KeyInput {
 public:
  Keyboard(platform::Platform& machine, screen::ScreenModule& screen,
           windows::ProgramControl& control, windows::TextWriter& writer);

  void InitKeyboard();

  std::uint8_t ReadBiosKey();
  // The same, and whose hand typed the key.
  std::uint8_t ReadBiosKey(platform::Hand& from);
  bool BiosKeyWaiting();
  std::uint8_t GetShiftState();
  bool StuffBiosKey(std::uint8_t key, bool extended);
  bool PutBackKey(std::uint8_t key, bool extended, platform::Hand from = platform::Hand::Both);
  bool KeyQueueEmpty() const { return KeyQueue.FreeCount == KeyQueue.Capacity; }
  void ClearKeyQueue();
  bool GetKey(std::uint8_t& key);
  // The same, and whose hand typed the key (both for a mouse event).
  bool GetKey(std::uint8_t& key, platform::Hand& from);

  // ---- KeyInput ----
  void WaitKey(std::uint8_t& key) override;
  void FlushKeys() override;
  std::uint8_t ExtendedKey() const override { return extended_key_; }
  void SetExtendedKey(std::uint8_t extended) override { extended_key_ = extended; }

  KeyQueueRec KeyQueue;
  std::uint8_t SoundHotKey = keys::scan::kS;  // Alt+S
  std::uint8_t MouseHotKey = keys::scan::kM;  // Alt+M
  ClockDisplay DateDisplay;
  ClockDisplay TimeDisplay;
  std::function<void()> KeyIdleHook;
  std::uint8_t KeyIdleHookEnabled = 0;

 private:
  bool RefreshDate(bool forced);
  bool RefreshTime(bool forced);
  void WriteDisplay(const ClockDisplay& display, std::string_view text);
  bool ApplyHotKeys(std::uint8_t key);

  platform::Platform& machine_;
  screen::ScreenModule& screen_;
  windows::ProgramControl& control_;
  windows::TextWriter& writer_;
  std::uint8_t extended_key_ = 0;
  platform::DateRec shown_date_;
  platform::TimeRec shown_time_;
};

// Day.month.year (style 0) or month-day-year (style 1) without leading
// zeros, right-aligned in 10 with `blank`.
ShortString<10> FormatDate(const platform::DateRec& date, std::int8_t style, std::uint8_t blank);
// Hours, minutes, seconds with leading zeros, as far as `fields` ("HMS",
// any order and case; empty means all) asks for them.
ShortString<8> FormatTime(const platform::TimeRec& time, std::string_view fields);

}  // namespace kamrel::toolkit
