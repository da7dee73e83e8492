// The keys of play: what each does, and which hand's group it belongs to.
// The turn loop carries them out by this table; a computer partner types
// its hand's keys from it and tells a person's hand by it.
#pragma once

#include <cstdint>

#include "base/key_codes.h"

namespace kamrel::game {

enum class PlayKey : std::uint8_t {
  None,
  DropBoth,  // Space
  End,       // Esc: the game ends at once
  Drop,
  Left,
  Right,
  Turn,
  Exchange,  // the two pieces' shapes
  SpeedUp,
  Preview,
  Help,
  Music,
  DropSound,
  Marquee,
  Pause,
};

inline constexpr int kNoGroup = -1;

struct KeyMeaning {
  PlayKey Action = PlayKey::None;
  // 0 the left hand's keys, 1 the right hand's (the keypad's among them);
  // kNoGroup for the keys that belong to neither.
  int Group = kNoGroup;
  bool operator==(const KeyMeaning&) const = default;
};

// Whether a key steers a piece: moves, turns, drops or exchanges.
constexpr bool Steers(PlayKey action) {
  return action == PlayKey::Drop || action == PlayKey::Left || action == PlayKey::Right ||
         action == PlayKey::Turn || action == PlayKey::Exchange || action == PlayKey::DropBoth;
}

// A key as the turn loop reads it: upper-cased, and with `extended` a scan code.
constexpr KeyMeaning MeaningOf(std::uint8_t key, bool extended) {
  using enum PlayKey;
  if (extended) {
    using namespace keys::scan;
    switch (key) {
      case kHome: return {Left, 1};
      case kPgUp: return {Right, 1};
      case kUp: return {Turn, 1};
      case kLeft: return {Drop, 1};
      case kRight: return {Exchange, 1};
      case kEnd: return {Preview};
      case kF1: return {Help};
      case kF7: return {Music};
      case kF8: return {DropSound};
      case kF9: return {Marquee};
      case kF10: return {Pause};
      default: return {};
    }
  }
  switch (key) {
    case ' ': return {DropBoth};
    case keys::kEsc: return {End};
    case 'A':
    case 'F': return {Drop, 0};
    case 'J':
    case 'K':
    case keys::kUpperOUmlaut:
    case '4': return {Drop, 1};
    case 'W': return {Left, 0};
    case 'I':
    case '7': return {Left, 1};
    case 'E': return {Turn, 0};
    case 'O':
    case '8': return {Turn, 1};
    case 'R': return {Right, 0};
    case 'P':
    case '9': return {Right, 1};
    case 'Q':
    case 'T': return {Exchange, 0};
    case 'U':
    case keys::kUpperUUmlaut:
    case '6': return {Exchange, 1};
    case '+': return {SpeedUp};
    case 'Z':
    case '1': return {Preview};
    default: return {};
  }
}

// The key word (scan code high, ASCII low) a group's key for a steering
// action gives, as a keyboard types it: the letter in lower case.
constexpr std::uint16_t KeyWord(PlayKey action, int group) {
  struct Letter {
    char Ascii;
    std::uint8_t Scan;
  };
  using namespace keys::scan;
  // The rows of the keyboard: Q W E R T ... from kQ, A S D F G H J from kA.
  const Letter left[] = {{'f', kA + 3}, {'w', kQ + 1}, {'r', kQ + 3}, {'e', kQ + 2}, {'t', kQ + 4}};
  const Letter right[] = {{'j', kA + 6}, {'i', kQ + 7}, {'p', kQ + 9}, {'o', kQ + 8}, {'u', kU}};
  int index = 0;
  switch (action) {
    case PlayKey::Drop: index = 0; break;
    case PlayKey::Left: index = 1; break;
    case PlayKey::Right: index = 2; break;
    case PlayKey::Turn: index = 3; break;
    case PlayKey::Exchange: index = 4; break;
    default: return 0;
  }
  const Letter letter = group == 0 ? left[index] : right[index];
  return static_cast<std::uint16_t>(letter.Scan << 8 | static_cast<std::uint8_t>(letter.Ascii));
}

}  // namespace kamrel::game
