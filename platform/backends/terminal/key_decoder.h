// Turns what a terminal sends into the machine's inputs, as the keyboard BIOS
// and the mouse driver would have reported them: BIOS key words, Ctrl-Break,
// the pointer at a terminal cell and its buttons. Knows the sequences of
// xterm, tmux and screen, rxvt and the Linux console. Bytes may arrive in any
// pieces, and decode the same however they are split; a sequence that stays
// incomplete for the timeout is taken back apart, so a lone Esc is still Esc
// and Esc followed by a letter is Alt+letter. A sequence too long to be a key
// is swallowed up to its final byte, so the decoder holds a few bytes at most
// and works in linear time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "base/key_codes.h"
#include "platform/devices/pc_keyboard.h"
#include "platform/machine/machine_input.h"

namespace kamrel::platform {

// Ctrl-Z, which the terminal keeps for itself: it suspends the program, as
// in any terminal program, and never reaches the machine.
inline constexpr MachineInput kSuspendKey =
    MachineInput::Key(KeyWord(keys::scan::kZ, keys::kCtrlZ), keys::kShiftCtrl);

class KeyDecoder {
 public:
  static constexpr std::int64_t kNever = INT64_MAX;

  explicit KeyDecoder(int esc_timeout_ms = 50)
      : timeout_ns_(std::int64_t{esc_timeout_ms} * 1'000'000) {}

  // Bytes read from the terminal at `now_ns`.
  void Feed(std::string_view bytes, std::int64_t now_ns);
  // The next complete input; a partial sequence older than the timeout is
  // resolved first. Nothing while the input ends in a young partial
  // sequence. A mouse report gives the pointer's move (to a 0-based
  // terminal cell), then its button, if any.
  std::optional<MachineInput> Next(std::int64_t now_ns);
  // When the partial input left over times out; kNever when there is none.
  std::int64_t Deadline() const;

 private:
  enum class Parse : std::uint8_t { Done, NeedMore, Skip };

  // What an overlong sequence still brings, up to its final byte.
  enum class Swallow : std::uint8_t { None, Csi, Ss3 };

  void SwallowOverlong();
  Parse ParseOne(bool complete, MachineInput& event, std::size_t& used);
  Parse ParseEscape(MachineInput& event, std::size_t& used);
  Parse ParseCsi(MachineInput& event, std::size_t& used);
  Parse ParseSs3(MachineInput& event, std::size_t& used);
  Parse ParseUtf8(MachineInput& event, std::size_t& used);
  bool MouseReport(int code, int x, int y, bool sgr, bool release, MachineInput& event);

  std::int64_t timeout_ns_;
  std::deque<std::uint8_t> bytes_;
  std::int64_t last_feed_ns_ = 0;
  Swallow swallow_ = Swallow::None;
  std::optional<MachineInput> button_;  // the second half of a mouse report
  bool x10_left_down_ = false;          // the old mouse form does not say which button went up
  bool x10_right_down_ = false;
};

}  // namespace kamrel::platform
