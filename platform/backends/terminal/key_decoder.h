// Turns what a terminal sends into what the keyboard BIOS and the mouse
// driver would have reported: BIOS key words, Ctrl-Break, suspend, mouse
// reports. Knows the sequences of xterm, tmux and screen, rxvt and the Linux
// console. Bytes may arrive in any pieces, and decode the same however they
// are split; a sequence that stays incomplete for the timeout is taken back
// apart, so a lone Esc is still Esc and Esc followed by a letter is
// Alt+letter. A sequence too long to be a key is swallowed up to its final
// byte, so the decoder holds a few bytes at most and works in linear time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

namespace kamrel::platform {

enum class MouseAction : std::uint8_t { Move, LeftDown, LeftUp, RightDown, RightUp };

struct InputEvent {
  enum class Kind : std::uint8_t { Key, Break, Suspend, Mouse };
  Kind What = Kind::Key;
  std::uint16_t Word = 0;  // Key: scan code high, ASCII low
  std::uint8_t Shift = 0;  // Key: the shift state that came with it
  MouseAction Action = MouseAction::Move;
  int Col = 0;  // Mouse: 0-based terminal cell
  int Row = 0;
  bool operator==(const InputEvent&) const = default;
};

class KeyDecoder {
 public:
  static constexpr std::int64_t kNever = INT64_MAX;

  explicit KeyDecoder(int esc_timeout_ms = 50)
      : timeout_ns_(std::int64_t{esc_timeout_ms} * 1'000'000) {}

  // Bytes read from the terminal at `now_ns`.
  void Feed(std::string_view bytes, std::int64_t now_ns);
  // The next complete event; a partial sequence older than the timeout is
  // resolved first. Nothing while the input ends in a young partial sequence.
  std::optional<InputEvent> Next(std::int64_t now_ns);
  // When the partial input left over times out; kNever when there is none.
  std::int64_t Deadline() const;

 private:
  enum class Parse : std::uint8_t { Done, NeedMore, Skip };

  // What an overlong sequence still brings, up to its final byte.
  enum class Swallow : std::uint8_t { None, Csi, Ss3 };

  void SwallowOverlong();
  Parse ParseOne(bool complete, InputEvent& event, std::size_t& used);
  Parse ParseEscape(InputEvent& event, std::size_t& used);
  Parse ParseCsi(InputEvent& event, std::size_t& used);
  Parse ParseSs3(InputEvent& event, std::size_t& used);
  Parse ParseUtf8(InputEvent& event, std::size_t& used);
  bool MouseReport(int code, int x, int y, bool sgr, bool release, InputEvent& event);

  std::int64_t timeout_ns_;
  std::deque<std::uint8_t> bytes_;
  std::int64_t last_feed_ns_ = 0;
  Swallow swallow_ = Swallow::None;
  bool x10_left_down_ = false;  // the old mouse form does not say which button went up
  bool x10_right_down_ = false;
};

}  // namespace kamrel::platform
