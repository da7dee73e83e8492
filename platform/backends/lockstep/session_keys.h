// The secret of a game on two machines: the join code the host shows and
// the guest types, the key both derive from it (Argon2id, with a salt the
// host chose) and from that the key of one connection, and the seal on
// every message from then on (XChaCha20-Poly1305 with a counter as nonce,
// so no nonce is used twice and no message can be played back).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/backends/lockstep/net_messages.h"

namespace kamrel::platform::net {

// Fifteen digits, about 50 bits, read aloud in five groups of three.
class JoinCode {
 public:
  static constexpr int kDigits = 15;
  static constexpr int kGroup = 3;

  static JoinCode Make();
  // The code in what was typed: spaces, dashes and dots between the digits
  // do not count. Nothing unless it is exactly kDigits digits.
  static std::optional<JoinCode> Parse(std::string_view typed);

  const std::string& Digits() const { return digits_; }
  // "482 193 775 061 294"
  std::string Spoken() const;
  bool operator==(const JoinCode&) const = default;

 private:
  explicit JoinCode(std::string digits) : digits_(std::move(digits)) {}
  std::string digits_;
};

Salt MakeSalt();

using SessionKey = std::array<std::uint8_t, 32>;
// False only where the machine lacks the memory Argon2id asks for.
bool DeriveKey(const JoinCode& code, const Salt& salt, SessionKey& key);
// The key of a watch code (watch_messages.h): as the join code's, under a
// label of its own, so that no code ever gives the key of the other kind.
bool DeriveWatchKey(const JoinCode& code, const Salt& salt, SessionKey& key);
// The key of one connection, from the code's and the host's challenge
// there: cheap, so that the host derives one for every guest at its door.
SessionKey ConnectionKey(const SessionKey& code_key, const Challenge& connection);
Challenge MakeChallenge();

inline constexpr std::uint8_t kOrderedChannel = 0;
inline constexpr std::uint8_t kLossyChannel = 1;

// Seals what one side sends: each channel counts its messages, and the
// count, with the sender's slot and the channel, makes the nonce.
class Sealer {
 public:
  Sealer(const SessionKey& key, std::uint8_t slot) : key_(key), slot_(slot) {}
  // The whole frame.
  std::string Seal(std::uint8_t channel, const std::string& message);
  std::uint8_t Slot() const { return slot_; }
  // How many frames have been sealed on `channel`.
  std::uint64_t Sealed(std::uint8_t channel) const { return counters_[channel & 1]; }

 private:
  SessionKey key_;
  std::uint8_t slot_;
  std::array<std::uint64_t, 2> counters_{};
};

// What a frame that came proves of the other side. Only a seal proves
// anything: what does not open, or opens a second time, may come from
// anybody who can send a datagram, and is dropped (as DTLS and IPsec drop
// it); what opens under the key in a name the other side may not use was
// made by someone who holds the key.
enum class Proof : std::uint8_t {
  Opened,   // the other side's, and new
  Nothing,  // anybody's: no seal of this key, or seen before
  Forged,   // sealed with the key in the wrong player's name
};

struct Opening {
  Proof What = Proof::Nothing;
  std::string Message;  // opened: the message
  std::string Why;      // otherwise (German)
};

// Opens what the other side sent: only sealed frames of the other slot,
// and each counter once (on the ordered channel in order; on the lossy one
// within a window of the latest). Only an opened frame moves the window.
class Opener {
 public:
  static constexpr std::size_t kWindow = 1024;

  Opener(const SessionKey& key, std::uint8_t peer_slot) : key_(key), peer_slot_(peer_slot) {}
  // `own` seals what this side sends: a frame of its own sent back opens
  // too, but proves nothing.
  Opening Open(const Frame& frame, const Sealer& own);

 private:
  SessionKey key_;
  std::uint8_t peer_slot_;
  std::optional<std::uint64_t> last_ordered_;
  std::optional<std::uint64_t> newest_lossy_;
  std::bitset<kWindow> seen_lossy_;  // bit i: newest_lossy_ - i has come
};

}  // namespace kamrel::platform::net
