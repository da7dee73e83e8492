// ENet as the program uses it: loaded once a game on two machines starts,
// not linked, so that the program starts without it and plays alone where
// it is missing. One table of the functions called, each under its ENet
// name without the "enet_".
#pragma once

#include <enet/enet.h>

#include <string>

#include "platform/host/shared_library.h"

namespace kamrel::platform::net {

// KAMREL_ENET_LIBRARY in the environment names another file.
inline constexpr LibraryName kEnetLibrary = {"libenet.so.7", "KAMREL_ENET_LIBRARY", "libenet7"};

// clang-format off
#define KAMREL_ENET_FUNCTIONS(X)                                                \
  X(address_set_host) X(deinitialize) X(host_connect) X(host_create)           \
  X(host_destroy) X(host_flush) X(host_service) X(initialize) X(packet_create) \
  X(packet_destroy) X(peer_disconnect_later) X(peer_disconnect_now)            \
  X(peer_send) X(peer_timeout) X(socket_send)
// clang-format on

struct EnetLibrary {
#define KAMREL_ENET_MEMBER(name) decltype(&::enet_##name) name = nullptr;
  KAMREL_ENET_FUNCTIONS(KAMREL_ENET_MEMBER)
#undef KAMREL_ENET_MEMBER
};

// Loads ENet, the first time; false, with `error` saying in German what is
// missing, where it is not installed or lacks a function of the table.
bool LoadEnet(std::string& error);
// The table, once LoadEnet has said yes.
const EnetLibrary& Enet();

}  // namespace kamrel::platform::net
