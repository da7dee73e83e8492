#include "platform/backends/lockstep/enet_endpoint.h"

#include <algorithm>
#include <cstdlib>

#include "platform/backends/lockstep/enet_library.h"
#include "platform/backends/lockstep/net_messages.h"
#include "platform/backends/lockstep/session_keys.h"
#include "platform/backends/lockstep/sodium_library.h"
#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

namespace {

// ENet's patience with a handshake under way; with its resends the place
// is given back three and a half seconds after the first answer went.
constexpr enet_uint32 kHandshakeMs = 2'000;
// Events served at a time.
constexpr int kServeRounds = 256;
constexpr std::int64_t kLingerNs = 300'000'000;
// What one connection may hold in ENet's queues: the host's recording and
// then some, but not the 32 MiB ENet would allow each of them.
constexpr std::size_t kMaxWaitingBytes = 1u << 20;
// Marks an event made of a datagram of ours: ENet's channels are below it.
constexpr enet_uint8 kDatagramChannel = 0xFE;

// ENet loaded and started, and libsodium loaded for the seal: where one
// is missing, the game on two machines ends before it begins.
bool EnetReady(std::string& error) {
  std::string missing;
  if (!LoadEnet(missing)) {
    error = "kein Spiel zu zweit ohne ENet (" + missing + ")";
    return false;
  }
  if (!LoadSodium(missing)) {
    error = "kein Spiel zu zweit ohne libsodium (" + missing + ")";
    return false;
  }
  static const bool ready = [] {
    if (Enet().initialize() != 0) return false;
    std::atexit(Enet().deinitialize);
    return true;
  }();
  if (!ready) error = "das Netz lässt sich nicht einrichten";
  return ready;
}

// Before ENet reads a datagram: one of ours from a connection becomes an
// event of its own; one of ours from anywhere else is dropped; ENet's own
// are left to ENet.
int ENET_CALLBACK TakeDatagram(ENetHost* host, ENetEvent* event) {
  if (!BeginsAsFrame({host->receivedData, host->receivedDataLength})) return 0;
  if (event == nullptr) return 1;
  for (std::size_t i = 0; i < host->peerCount; ++i) {
    ENetPeer* peer = &host->peers[i];
    if (peer->state != ENET_PEER_STATE_CONNECTED ||
        peer->address.host != host->receivedAddress.host ||
        peer->address.port != host->receivedAddress.port) {
      continue;
    }
    ENetPacket* packet = Enet().packet_create(host->receivedData, host->receivedDataLength, 0);
    if (packet == nullptr) return 1;
    event->type = ENET_EVENT_TYPE_RECEIVE;
    event->peer = peer;
    event->channelID = kDatagramChannel;
    event->data = 0;
    event->packet = packet;
    return 1;
  }
  return 1;
}

ENetHost* MakeHost(const ENetAddress* address, std::size_t places) {
  ENetHost* host = Enet().host_create(address, places, 2, 0, 0);
  if (host == nullptr) return nullptr;
  host->intercept = TakeDatagram;
  host->maximumPacketSize = kMaxFrameBytes;
  host->maximumWaitingData = kMaxWaitingBytes;
  return host;
}

// Hears nothing: for the last moments, when nobody listens any more.
class Deaf final : public EnetEndpoint::Listener {
 public:
  void Connected(ENetPeer*) override {}
  void Disconnected(ENetPeer*) override {}
  void Received(ENetPeer*, bool, std::span<const std::uint8_t>) override {}
};

}  // namespace

std::unique_ptr<EnetEndpoint> EnetEndpoint::Listen(std::uint16_t port, std::size_t places,
                                                   std::size_t per_address, std::string& error) {
  if (!EnetReady(error)) return nullptr;
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = port;
  ENetHost* host = MakeHost(&address, places);
  if (host == nullptr) {
    error = "Port " + std::to_string(port) + " ist belegt oder nicht erlaubt";
    return nullptr;
  }
  host->duplicatePeers = per_address;
  return std::unique_ptr<EnetEndpoint>(new EnetEndpoint(host, true));
}

std::unique_ptr<EnetEndpoint> EnetEndpoint::Dial(const std::string& host_name, std::uint16_t port,
                                                 std::string& error) {
  if (!EnetReady(error)) return nullptr;
  ENetAddress address{};
  if (Enet().address_set_host(&address, host_name.c_str()) != 0) {
    error = "„" + host_name + "“ ist kein bekannter Rechner";
    return nullptr;
  }
  address.port = port;
  ENetHost* host = MakeHost(nullptr, 1);
  if (host == nullptr) {
    error = "das Netz lässt sich nicht einrichten";
    return nullptr;
  }
  std::unique_ptr<EnetEndpoint> endpoint(new EnetEndpoint(host, false));
  endpoint->dialled_ = Enet().host_connect(host, &address, 2, 0);
  if (endpoint->dialled_ == nullptr) {
    error = "das Netz lässt sich nicht einrichten";
    return nullptr;
  }
  return endpoint;
}

EnetEndpoint::~EnetEndpoint() {
  // Until every connection being parted has said goodbye, or gone silent.
  Deaf deaf;
  const std::int64_t until = HostMonotonicNs() + kLingerNs;
  while (!parting_.empty() && HostMonotonicNs() < until) Serve(deaf, 10);
  Enet().host_destroy(host_);
}

void EnetEndpoint::Serve(Listener& listener, std::uint32_t wait_ms) {
  ENetEvent event;
  for (int round = 0; round < kServeRounds; ++round) {
    const int got = Enet().host_service(host_, &event, round == 0 ? wait_ms : 0);
    if (listening_) ShortenHandshakes();
    // Below 0: a datagram too big for ENet, dropped; the next may be good.
    if (got < 0) continue;
    if (got == 0) break;
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT: listener.Connected(event.peer); break;
      case ENET_EVENT_TYPE_DISCONNECT:
        Forget(event.peer);
        listener.Disconnected(event.peer);
        break;
      case ENET_EVENT_TYPE_RECEIVE: {
        const bool ordered = event.channelID == kOrderedChannel &&
                             (event.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
        listener.Received(event.peer, !ordered, {event.packet->data, event.packet->dataLength});
        Enet().packet_destroy(event.packet);
        break;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
}

void EnetEndpoint::ShortenHandshakes() {
  // ENet tells of a connection only once its handshake is done: until then
  // its place is seen only in ENet's table.
  for (std::size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* peer = &host_->peers[i];
    const bool shaking = peer->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
                         peer->state == ENET_PEER_STATE_CONNECTION_PENDING ||
                         peer->state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
    if (shaking && peer->timeoutMaximum != kHandshakeMs) Patience(peer, kHandshakeMs);
  }
}

void EnetEndpoint::SendOrdered(ENetPeer* peer, const std::string& frame) {
  ENetPacket* packet = Enet().packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return;
  if (Enet().peer_send(peer, kOrderedChannel, packet) != 0) Enet().packet_destroy(packet);
  Enet().host_flush(host_);
}

void EnetEndpoint::SendLossy(ENetPeer* peer, const std::string& frame) {
  ENetBuffer buffer;
  buffer.data = const_cast<char*>(frame.data());
  buffer.dataLength = frame.size();
  // Lost like any datagram when the socket cannot take it now.
  Enet().socket_send(host_->socket, &peer->address, &buffer, 1);
}

void EnetEndpoint::Patience(ENetPeer* peer, std::uint32_t ms) {
  Enet().peer_timeout(peer, 0, ms, ms);
}

std::uint32_t EnetEndpoint::AddressOf(const ENetPeer* peer) { return peer->address.host; }

void EnetEndpoint::Part(ENetPeer* peer) {
  if (std::find(parting_.begin(), parting_.end(), peer) == parting_.end()) {
    parting_.push_back(peer);
  }
  Enet().peer_disconnect_later(peer, 0);
  Enet().host_flush(host_);
}

void EnetEndpoint::Drop(ENetPeer* peer) {
  Forget(peer);
  Enet().peer_disconnect_now(peer, 0);
}

void EnetEndpoint::Forget(ENetPeer* peer) {
  parting_.erase(std::remove(parting_.begin(), parting_.end(), peer), parting_.end());
}

int EnetEndpoint::WakeFd() const { return static_cast<int>(host_->socket); }

}  // namespace kamrel::platform::net
