/*
 * Makes the join code, turns it into keys and seals the session's frames with them. A slow
 * password hash stretches the code and a salt into a key, and a fast keyed hash can then give a
 * connection its own key from that. Sealer numbers and encrypts outgoing messages; Opener checks
 * incoming frames for repeats, opens them and sorts out those under the wrong slot. Both build the
 * nonce from slot, channel and counter, so the two ends must agree on that layout.
 */
#include "platform/backends/lockstep/session_keys.h"

#include <cctype>
#include <utility>

#include "platform/backends/lockstep/sodium_library.h"

namespace kamrel::platform::net {

namespace {

// Interactive work: a few tenths of a second on each side, once per code,
// and a guess at the code costs an attacker as much.
constexpr unsigned long long kWorkPasses = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
// 32 MiB. Passes and memory both go into the result, so the two sides must use the same values or
// their keys differ.
constexpr std::size_t kWorkMemory = 32u << 20;

using Nonce = std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES>;

// Slot in byte 0, channel in byte 1, the counter from byte 16 with its lowest byte first, zeros
// between: counter 258 gives nonce[16] = 2 and nonce[17] = 1. Under one key no combination may
// seal two different messages, or the cipher's secrecy is gone.
Nonce NonceOf(std::uint8_t slot, std::uint8_t channel, std::uint64_t counter) {
  Nonce nonce{};
  nonce[0] = slot;
  nonce[1] = channel;
  for (int i = 0; i < 8; ++i) nonce[16 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
  return nonce;
}

bool SodiumReady() {
  // sodium_init gives 0 the first time, 1 if it was done already and -1 on failure. The static
  // keeps the first result.
  static const bool ready = Sodium().sodium_init() >= 0;
  return ready;
}

}  // namespace

JoinCode JoinCode::Make() {
  SodiumReady();
  std::string digits;
  // Kept as text, so leading zeros count; randombytes_uniform draws the ten digits evenly, which a
  // plain remainder would not.
  for (int i = 0; i < kDigits; ++i)
    digits += static_cast<char>('0' + Sodium().randombytes_uniform(10));
  return JoinCode(std::move(digits));
}

std::optional<JoinCode> JoinCode::Parse(std::string_view typed) {
  std::string digits;
  for (const char c : typed) {
    // The cast matters: isdigit is undefined for a negative char, which a typed umlaut can give.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (c != ' ' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  if (digits.size() != kDigits) return std::nullopt;
  return JoinCode(std::move(digits));
}

std::string JoinCode::Spoken() const {
  std::string out;
  for (std::size_t i = 0; i < digits_.size(); ++i) {
    // With groups of three, "123456" would read "123 456"; Parse skips the space again.
    if (i > 0 && i % kGroup == 0) out += ' ';
    out += digits_[i];
  }
  return out;
}

Salt MakeSalt() {
  SodiumReady();
  Salt salt;
  Sodium().randombytes_buf(salt.data(), salt.size());
  return salt;
}

Challenge MakeChallenge() {
  SodiumReady();
  Challenge challenge;
  Sodium().randombytes_buf(challenge.data(), challenge.size());
  return challenge;
}

SessionKey ConnectionKey(const SessionKey& code_key, const Challenge& connection) {
  // The key type is both the hash's key and its output, so its size must fit both ranges.
  static_assert(sizeof(SessionKey) >= crypto_generichash_KEYBYTES_MIN &&
                sizeof(SessionKey) <= crypto_generichash_KEYBYTES_MAX &&
                sizeof(SessionKey) >= crypto_generichash_BYTES_MIN &&
                sizeof(SessionKey) <= crypto_generichash_BYTES_MAX);
  SodiumReady();
  SessionKey key;
  Sodium().crypto_generichash(key.data(), key.size(), connection.data(), connection.size(),
                              code_key.data(), code_key.size());
  return key;
}

namespace {

bool Derive(std::string_view secret, const Salt& salt, SessionKey& key) {
  static_assert(sizeof(Salt) == crypto_pwhash_SALTBYTES);
  // False here, or when the hash cannot get its memory, leaves `key` without a usable value;
  // callers must check.
  if (!SodiumReady()) return false;
  return Sodium().crypto_pwhash(key.data(), key.size(), secret.data(), secret.size(), salt.data(),
                                kWorkPasses, kWorkMemory, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

}  // namespace

bool DeriveKey(const JoinCode& code, const Salt& salt, SessionKey& key) {
  return Derive(code.Digits(), salt, key);
}

bool DeriveWatchKey(const JoinCode& code, const Salt& salt, SessionKey& key) {
  // Digits alone are a join code's: the label keeps the two apart.
  return Derive("KAMREL zuschauen " + code.Digits(), salt, key);
}

std::string Sealer::Seal(std::uint8_t channel, const std::string& message) {
  // Each of the two channels counts by itself. The number is used up even if the frame is lost
  // later, so it does not come back.
  const std::uint64_t counter = counters_[channel & 1]++;
  std::string frame = SealedFrameHead(slot_, channel, counter);
  const std::size_t head = frame.size();
  frame.resize(head + message.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  const Nonce nonce = NonceOf(slot_, channel, counter);
  unsigned long long sealed = 0;
  // The head travels in the clear but is covered by the seal, so a changed slot, channel or
  // counter makes opening fail.
  Sodium().crypto_aead_xchacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(frame.data() + head), &sealed,
      reinterpret_cast<const unsigned char*>(message.data()), message.size(),
      reinterpret_cast<const unsigned char*>(frame.data()), head, nullptr, nonce.data(),
      key_.data());
  frame.resize(head + sealed);
  return frame;
}

Opening Opener::Open(const Frame& frame, const Sealer& own) {
  const auto nothing = [](std::string why) { return Opening{Proof::Nothing, {}, std::move(why)}; };
  if (!frame.Sealed) return nothing("unversiegelte Nachricht");
  if (frame.Body.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return nothing("Nachricht mit falschem Siegel");
  }
  const bool ordered = frame.Channel == kOrderedChannel;
  const bool peers = frame.Slot == peer_slot_;
  // Ordered frames must rise strictly: after 7, both 7 and 5 are refused.
  if (peers && ordered && last_ordered_ && frame.Counter <= *last_ordered_) {
    return nothing("wiederholte Nachricht");
  }
  if (peers && !ordered && newest_lossy_) {
    const std::uint64_t newest = *newest_lossy_;
    // Bit n stands for the counter n below the newest. With 100 as the newest, 97 looks at bit 3;
    // one as far back as the window is refused unseen, since nothing records it any more.
    if (frame.Counter <= newest &&
        (newest - frame.Counter >= kWindow || seen_lossy_[newest - frame.Counter])) {
      return nothing("wiederholte Nachricht");
    }
  }
  Opening opening;
  opening.Message.resize(frame.Body.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
  const Nonce nonce = NonceOf(frame.Slot, frame.Channel, frame.Counter);
  unsigned long long opened = 0;
  if (Sodium().crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(opening.Message.data()), &opened, nullptr,
          frame.Body.data(), frame.Body.size(), frame.Head.data(), frame.Head.size(), nonce.data(),
          key_.data()) != 0) {
    return nothing("Nachricht mit falschem Siegel");
  }
  opening.Message.resize(opened);
  if (!peers) {
    // The seal held, but the slot is not the peer's. A counter we have already used in our own
    // slot is our frame come back and is just dropped; anything else was sealed with the key under
    // a wrong name.
    if (frame.Slot == own.Slot() && frame.Counter < own.Sealed(frame.Channel)) {
      return nothing("eigene Nachricht zurückgesandt");
    }
    return {Proof::Forged, {}, "Nachricht im Namen des falschen Spielers"};
  }
  // Counted only once the seal holds, so a forged frame moves no window.
  if (ordered) {
    last_ordered_ = frame.Counter;
  } else if (!newest_lossy_ || frame.Counter > *newest_lossy_) {
    // If 103 follows 100 the bits move up by 3, so 100 is now bit 3, and bit 0 stands for 103. The
    // first frame takes a full window as its shift and so starts from empty bits.
    const std::uint64_t shift = newest_lossy_ ? frame.Counter - *newest_lossy_ : kWindow;
    seen_lossy_ = shift >= kWindow ? std::bitset<kWindow>{} : seen_lossy_ << shift;
    seen_lossy_[0] = true;
    newest_lossy_ = frame.Counter;
  } else {
    // A late frame within the window: its bit is marked, the newest stays.
    seen_lossy_[*newest_lossy_ - frame.Counter] = true;
  }
  opening.What = Proof::Opened;
  return opening;
}

}  // namespace kamrel::platform::net
