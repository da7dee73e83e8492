// The join code's key and the seal give the same bytes wherever they are
// built: these were made by the host's build with Debian's libsodium, and
// the page's suite, built by emscripten from the vendored source, must
// give them too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/backends/lockstep/session_keys.h"

namespace kamrel::platform::net {
namespace {

std::string Hex(const std::string& bytes) {
  std::string text;
  char digits[3];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof(digits), "%02x", static_cast<unsigned char>(c));
    text += digits;
  }
  return text;
}

SessionKey KeyOfTheCode() {
  Salt salt;
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(i);
  SessionKey key{};
  EXPECT_TRUE(DeriveKey(*JoinCode::Parse("482 193 775 061 294"), salt, key));
  return key;
}

TEST(SodiumVectors, TheKeyOfACodeIsTheHostsOwn) {
  const SessionKey key = KeyOfTheCode();
  EXPECT_EQ(Hex(std::string(key.begin(), key.end())),
            "aa1994da59917154288454274d2bbfc0011d053610c9ed4b02d63ac94dc20262");
}

TEST(SodiumVectors, SealsAreTheHostsByteForByte) {
  Sealer sealer(KeyOfTheCode(), 1);
  // The head in the clear, then the sealed body: the counter makes each new.
  EXPECT_EQ(Hex(sealer.Seal(kOrderedChannel, "KAMREL")),
            "4b4a010101000000000000000000"
            "f8b4036ccda146ea0c4aa77154f1e8885e27908df1b2");
  EXPECT_EQ(Hex(sealer.Seal(kOrderedChannel, "KAMREL")),
            "4b4a010101000100000000000000"
            "6735b393ffd9b6df176ed13fcd4d280186d238d8e90c");
  EXPECT_EQ(Hex(sealer.Seal(kLossyChannel, std::string(40, 'x'))),
            "4b4a010101010000000000000000"
            "14c91a44b32246c347da3600efaa96855d06c69fe6e876f5476a341196e485ae338d8d3441afa76d"
            "442aa066d180b506e0f6f2a1a1f95022");
}

}  // namespace
}  // namespace kamrel::platform::net
