// libsodium as the program uses it: loaded once a game on two machines
// starts, not linked, so that the program starts without it and plays
// alone where it is missing. One table of the functions called, each under
// its own name.
#pragma once

#include <sodium.h>

#include <string>

#include "platform/host/shared_library.h"

namespace kamrel::platform::net {

// KAMREL_SODIUM_LIBRARY in the environment names another file.
inline constexpr LibraryName kSodiumLibrary = {"libsodium.so.23", "KAMREL_SODIUM_LIBRARY",
                                               "libsodium23"};

// clang-format off
#define KAMREL_SODIUM_FUNCTIONS(X)                                             \
  X(crypto_aead_xchacha20poly1305_ietf_decrypt)                               \
  X(crypto_aead_xchacha20poly1305_ietf_encrypt) X(crypto_generichash)         \
  X(crypto_pwhash) X(randombytes_buf) X(randombytes_uniform) X(sodium_init)
// clang-format on

struct SodiumLibrary {
#define KAMREL_SODIUM_MEMBER(name) decltype(&::name) name = nullptr;
  KAMREL_SODIUM_FUNCTIONS(KAMREL_SODIUM_MEMBER)
#undef KAMREL_SODIUM_MEMBER
};

// Loads libsodium, the first time; false, with `error` saying in German
// what is missing, where it is not installed or lacks a function of the
// table.
bool LoadSodium(std::string& error);
// The table, once LoadSodium has said yes.
const SodiumLibrary& Sodium();

}  // namespace kamrel::platform::net
