// One ENet host and the one loop that serves it.
//
// Frames of the ordered channel go through ENet, reliable and in order.
// Those of the lossy channel go as datagrams of their own on ENet's socket,
// beside ENet's: ENet's window of unsequenced packets moves for any
// datagram that bears the peer's address and numbers, sealed or not, so
// that one played back with a raised number would make ENet drop the
// peer's next thousands; the seal's window moves only for what opens.
//
// An endpoint that listens has a fixed number of places, a few for any one
// address, and a connection that does not finish ENet's handshake gives
// its place back within a few seconds (ENet's own patience is half a
// minute, and the handshake of a stranger who never answers holds a place
// all that time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace kamrel::platform::net {

// ENet's patience with a silent peer in play, in milliseconds: the
// lockstep layer's own watch on silence comes first.
inline constexpr std::uint32_t kPlayPatienceMs = 30'000;

class EnetEndpoint {
 public:
  // Hears what comes while the endpoint serves.
  class Listener {
   public:
    virtual void Connected(ENetPeer* peer) = 0;
    virtual void Disconnected(ENetPeer* peer) = 0;
    // A frame from `peer`: through ENet's ordered channel, or (`lossy`)
    // any other way.
    virtual void Received(ENetPeer* peer, bool lossy, std::span<const std::uint8_t> bytes) = 0;

   protected:
    ~Listener() = default;
  };

  // Listens on `port` of every address with `places` places, at most
  // `per_address` of them for one address; null with `error` (German).
  static std::unique_ptr<EnetEndpoint> Listen(std::uint16_t port, std::size_t places,
                                              std::size_t per_address, std::string& error);
  // Starts a connection to `host`; null with `error` (German).
  static std::unique_ptr<EnetEndpoint> Dial(const std::string& host, std::uint16_t port,
                                            std::string& error);
  // Gives the connections being parted a moment, then closes.
  ~EnetEndpoint();
  EnetEndpoint(const EnetEndpoint&) = delete;
  EnetEndpoint& operator=(const EnetEndpoint&) = delete;

  // The connection Dial started.
  ENetPeer* Dialled() const { return dialled_; }

  // Sends what is due and tells `listener` what has come, waiting up to
  // `wait_ms` for the first of it. At most a few hundred events at a
  // time, so that a flood of datagrams cannot hold up the program.
  void Serve(Listener& listener, std::uint32_t wait_ms = 0);

  void SendOrdered(ENetPeer* peer, const std::string& frame);
  void SendLossy(ENetPeer* peer, const std::string& frame);

  // How long `peer` may stay silent (ENet's pings unanswered) before it
  // counts as gone, in milliseconds.
  static void Patience(ENetPeer* peer, std::uint32_t ms);
  // The address `peer` sends from (IPv4, in network order).
  static std::uint32_t AddressOf(const ENetPeer* peer);

  // Ends the connection once what was sent has left; the listener hears of it.
  void Part(ENetPeer* peer);
  // Forgets the connection at once, without a word to the listener.
  void Drop(ENetPeer* peer);

  int WakeFd() const;

 private:
  EnetEndpoint(ENetHost* host, bool listening) : host_(host), listening_(listening) {}
  void ShortenHandshakes();
  void Forget(ENetPeer* peer);

  ENetHost* host_;
  bool listening_;
  ENetPeer* dialled_ = nullptr;
  std::vector<ENetPeer*> parting_;
};

}  // namespace kamrel::platform::net
