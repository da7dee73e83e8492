/*
 * Joins ENet's connections to the meeting, which knows them by visitor number; peers_ maps the
 * number to the connection. A new peer is greeted and entered, its bytes go to the meeting, and
 * Admit moves the chosen guest from peers_ to link_. From then on that peer's bytes and its
 * departure go to the link. Serve takes in the events, and the link is given it as a callback.
 */
#include "platform/backends/lockstep/enet_door.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <utility>

#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

namespace {

std::string AddressText(std::uint32_t network_order) {
  in_addr address{};
  address.s_addr = network_order;
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &address, text, sizeof(text)) != nullptr ? text : "?";
}

}  // namespace

std::unique_ptr<EnetDoor> EnetDoor::Open(std::uint16_t port, HostMeeting& meeting,
                                         std::string& error) {
  std::unique_ptr<EnetEndpoint> endpoint =
      EnetEndpoint::Listen(port, kPlaces, kPlacesPerAddress, error);
  if (!endpoint) return nullptr;
  return std::unique_ptr<EnetDoor>(new EnetDoor(std::move(endpoint), meeting));
}

EnetDoor::~EnetDoor() {
  if (link_) link_->Close();
}

void EnetDoor::Serve() { endpoint_->Serve(*this); }

std::optional<HostMeeting::Visitor> EnetDoor::Find(ENetPeer* peer) const {
  for (const auto& [visitor, at] : peers_) {
    if (at == peer) return visitor;
  }
  return std::nullopt;
}

void EnetDoor::Send(HostMeeting::Visitor visitor, const OutFrame& frame) {
  if (const auto found = peers_.find(visitor); found != peers_.end()) {
    SendOn(*endpoint_, found->second, frame);
  }
}

void EnetDoor::Part(HostMeeting::Visitor visitor) {
  if (const auto found = peers_.find(visitor); found != peers_.end()) {
    endpoint_->Part(found->second);
    peers_.erase(found);
  }
}

void EnetDoor::Drop(HostMeeting::Visitor visitor) {
  if (const auto found = peers_.find(visitor); found != peers_.end()) {
    endpoint_->Drop(found->second);
    peers_.erase(found);
  }
}

// The candidate must be in peers_ (see Holds): for one that is not, at() throws std::out_of_range.
PeerLink& EnetDoor::Admit(SealedLink link) {
  const HostMeeting::Visitor guest = meeting_.Candidate();
  ENetPeer* peer = peers_.at(guest);
  peers_.erase(guest);
  EnetEndpoint::Patience(peer, kPlayPatienceMs);
  link_ = std::make_unique<EnetLink>(*endpoint_, peer, std::move(link), [this] { Serve(); });
  return *link_;
}

// ---- What comes ----

void EnetDoor::Connected(ENetPeer* peer) {
  EnetEndpoint::Patience(peer, static_cast<std::uint32_t>(kMeetingPatienceNs / 1'000'000));
  const HostMeeting::Arrival arrival =
      meeting_.Arrive(*this, AddressText(EnetEndpoint::AddressOf(peer)), HostMonotonicNs());
  SendOn(*endpoint_, peer, arrival.Greeting);
  // Id 0 marks an arrival the meeting does not take: it still gets its greeting, then is parted
  // without ever entering peers_.
  if (arrival.Id == 0) {
    endpoint_->Part(peer);
  } else {
    peers_[arrival.Id] = peer;
  }
}

void EnetDoor::Disconnected(ENetPeer* peer) {
  if (link_ && link_->Peer() == peer) return link_->Gone();
  if (const std::optional<HostMeeting::Visitor> visitor = Find(peer)) {
    peers_.erase(*visitor);
    // The entry is erased first, so a Send, Part or Drop for this visitor from here on finds
    // nothing and does nothing.
    meeting_.Left(*visitor);
  }
}

// Bytes from a peer that is neither the guest let in nor in peers_, such as one already parted,
// are dropped.
void EnetDoor::Received(ENetPeer* peer, bool, std::span<const std::uint8_t> bytes) {
  if (link_ && link_->Peer() == peer) return link_->Take(bytes);
  if (const std::optional<HostMeeting::Visitor> visitor = Find(peer)) {
    meeting_.Take(*visitor, bytes, HostMonotonicNs());
  }
}

}  // namespace kamrel::platform::net
