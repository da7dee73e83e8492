/*
 * Brings two machines together over ENet, with EnetDoor on the host's side, EnetGuest on the other
 * and a sealed EnetLink on each once a key is agreed. The door greets in clear with its identity
 * and a salt; the guest derives a key from the typed code and that salt and seals a Join with it.
 * If the Join opens, the door times round trips with pings until Service returns true, and Admit
 * sends the Welcome and the recording that TryCode waits for. Whoever serves an ENet host takes
 * its events, so Service hands over to the link's Receive at Admit.
 */
#include "platform/backends/lockstep/enet_session.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/cp437.h"
#include "platform/backends/lockstep/reachable_address.h"
#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

using namespace kamrel::literals;

namespace {

constexpr std::uint32_t kConnectMs = 5'000;
constexpr std::uint32_t kAnswerMs = 20'000;
// The longest Linger waits, 300 ms in nanoseconds; it ends sooner once no peer is busy.
constexpr std::int64_t kLingerNs = 300'000'000;
// ENet's own patience with a silent peer, in milliseconds: while the guest
// types the code nobody services its connection, and in play the lockstep
// layer's own watch on silence comes first.
constexpr enet_uint32 kMeetingTimeoutMs = 300'000;
constexpr enet_uint32 kPlayTimeoutMs = 30'000;

// Equal lower and upper bounds make the time the same whatever round trip ENet has measured; the 0
// keeps ENet's default retry limit.
void Patience(ENetPeer* peer, enet_uint32 ms) { enet_peer_timeout(peer, 0, ms, ms); }

// Initialised at the first call; the result, good or bad, is kept for later calls.
bool EnetReady() {
  static const bool ready = enet_initialize() == 0;
  return ready;
}

std::span<const std::uint8_t> BytesOf(const ENetPacket* packet) {
  return {packet->data, packet->dataLength};
}

// Ordered frames are resent by ENet until acknowledged; frames of the other channel may be lost or
// overtake each other.
void SendFrame(ENetHost* host, ENetPeer* peer, std::uint8_t channel, const std::string& frame) {
  const enet_uint32 flags =
      channel == kOrderedChannel ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
  ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), flags);
  // ENet owns the packet once it is queued; when queuing fails it is still ours to free.
  if (enet_peer_send(peer, channel, packet) != 0) enet_packet_destroy(packet);
  enet_host_flush(host);
}

// For what is said while no key is shared: the greeting and the refusals.
void SendClear(ENetHost* host, ENetPeer* peer, const Message& message) {
  SendFrame(host, peer, kOrderedChannel, ClearFrameHead() + EncodeMessage(message));
}

// Lets what was sent leave before the host goes.
void Linger(ENetHost* host) {
  const std::int64_t until = HostMonotonicNs() + kLingerNs;
  ENetEvent event;
  while (HostMonotonicNs() < until) {
    const int got = enet_host_service(host, &event, 10);
    if (got < 0) break;
    // Nobody reads what still arrives, but each received packet belongs to the caller and has to
    // be freed.
    if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    bool busy = false;
    for (std::size_t i = 0; i < host->peerCount; ++i) {
      const ENetPeerState state = host->peers[i].state;
      // A peer still sending, or waiting for its goodbye to be acknowledged, is in neither of
      // these states and keeps the loop going.
      busy |= state != ENET_PEER_STATE_DISCONNECTED && state != ENET_PEER_STATE_ZOMBIE;
    }
    if (!busy) break;
  }
}

std::string Identity(const std::string& version, const std::string& build) {
  return "KAMREL " + version + " (Bau " + build + ")";
}

}  // namespace

// ---- EnetLink ----

EnetLink::EnetLink(ENetHost* host, ENetPeer* peer, Sealer sealer, Opener opener)
    : host_(host), peer_(peer), sealer_(sealer), opener_(opener) {}

void EnetLink::Send(const Message& message) {
  if (closed_ || gone_) return;
  // Inputs alone may be lost; every other message goes reliably and in order. The seal is given
  // the same channel the frame travels on.
  const std::uint8_t channel =
      std::holds_alternative<Inputs>(message) ? kLossyChannel : kOrderedChannel;
  SendFrame(host_, peer_, channel, sealer_.Seal(channel, EncodeMessage(message)));
}

// Three steps, each run only if the one before succeeded: frame, seal, message. So error comes
// from the step that failed, and it stays as failure_, after which no further frame is taken.
bool EnetLink::Take(std::span<const std::uint8_t> bytes) {
  if (!failure_.empty()) return false;
  std::string error;
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  std::optional<std::string> opened;
  if (frame) opened = opener_.Open(*frame, error);
  std::optional<Message> message;
  if (opened) {
    message = DecodeMessage({reinterpret_cast<const std::uint8_t*>(opened->data()), opened->size()},
                            error);
  }
  if (!message) {
    failure_ = error;
    return false;
  }
  inbox_.push_back(std::move(*message));
  return true;
}

std::optional<Message> EnetLink::Receive() {
  ENetEvent event;
  // Drains what has come without waiting and stops at the first frame that fails.
  while (failure_.empty() && enet_host_service(host_, &event, 0) > 0) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        // The host lets one guest in; another is told so and sent away.
        if (event.peer != peer_) {
          SendClear(host_, event.peer, Refusal{.Why = Refusal::Reason::Taken});
          enet_peer_disconnect_later(event.peer, 0);
        }
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (event.peer == peer_) Take(BytesOf(event.packet));
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (event.peer == peer_) gone_ = true;
        break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  // After a failure, messages still in the inbox are held back too.
  if (!failure_.empty() || inbox_.empty()) return std::nullopt;
  Message message = std::move(inbox_.front());
  inbox_.pop_front();
  return message;
}

int EnetLink::WakeFd() const { return static_cast<int>(host_->socket); }

void EnetLink::Close() {
  if (closed_) return;
  closed_ = true;
  // Disconnecting later lets queued packets leave first; a peer already gone needs no goodbye.
  if (!gone_) enet_peer_disconnect_later(peer_, 0);
  enet_host_flush(host_);
}

// ---- EnetDoor ----

std::unique_ptr<EnetDoor> EnetDoor::Open(std::uint16_t port, ProgramIdentity identity,
                                         std::string& error) {
  if (!EnetReady()) {
    error = "das Netz lässt sich nicht einrichten";
    return nullptr;
  }
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = port;
  // Two peers: the guest, and one more to be told that the game is taken.
  ENetHost* host = enet_host_create(&address, 2, 2, 0, 0);
  if (host == nullptr) {
    error = "Port " + std::to_string(port) + " ist belegt oder nicht erlaubt";
    return nullptr;
  }
  std::unique_ptr<EnetDoor> door(new EnetDoor(host, port, std::move(identity)));
  // The constructor has made only a code; this replaces it and sets the salt, tries and key that
  // go with it.
  door->NewCode();
  return door;
}

EnetDoor::EnetDoor(ENetHost* host, std::uint16_t port, ProgramIdentity identity)
    : host_(host), port_(port), identity_(std::move(identity)), code_(JoinCode::Make()) {}

// The order matters: Close queues the goodbye, Linger serves the host so that it can leave, and
// only then are the host and its peers destroyed.
EnetDoor::~EnetDoor() {
  if (link_) link_->Close();
  Linger(host_);
  enet_host_destroy(host_);
}

// Code, salt and key change together, since the key is derived from the other two; a guest holding
// the old salt cannot reach the new key.
void EnetDoor::NewCode() {
  code_ = JoinCode::Make();
  salt_ = MakeSalt();
  tries_left_ = kTriesPerCode;
  DeriveKey(code_, salt_, key_);
}

int EnetDoor::WakeFd() const { return static_cast<int>(host_->socket); }

std::vector<std::string> EnetDoor::Notice() const {
  std::vector<std::string> lines = {
      std::string("Z W E I   H Ä N D E ,   Z W E I   R E C H N E R"_cp),
      "",
      std::string("Der Mitspieler startet auf seinem Rechner"_cp),
      "   kamrel --join " + ReachableAddress() + ":" + std::to_string(port_),
      std::string("und gibt diesen Code ein:"_cp),
      "   " + code_.Spoken(),
      "",
      std::string("Esc: allein spielen"_cp),
  };
  // Only the latest rejection is shown, though all are kept.
  if (!turned_away_.empty()) {
    std::string_view why;
    switch (turned_away_.back()) {
      case Turned::WrongCode: why = "ein falscher Code"_cp; break;
      case Turned::NewCode: why = "fünfmal ein falscher Code: der Code ist neu"_cp; break;
      case Turned::Version: why = "ein anderes KAMREL"_cp; break;
      case Turned::Forged: why = "eine gefälschte Nachricht"_cp; break;
      case Turned::Garbled: why = "Unverständliches"_cp; break;
      case Turned::Second: why = "ein zweiter Gast"_cp; break;
    }
    lines.push_back("");
    lines.push_back(std::string("Abgewiesen: "_cp) + std::string(why));
  }
  return lines;
}

void EnetDoor::Greet(ENetPeer* peer) {
  SendClear(host_, peer,
            Hello{.Version = identity_.Version, .Build = identity_.Build, .CodeSalt = salt_});
}

// The refusal goes first, as ENet still delivers what was queued before a later disconnect.
// Turning the candidate away also destroys link_, so a caller must return without touching it.
void EnetDoor::TurnAway(ENetPeer* peer, Turned why, std::optional<Refusal> refusal) {
  if (refusal) SendClear(host_, peer, *refusal);
  enet_peer_disconnect_later(peer, 0);
  turned_away_.push_back(why);
  // A second guest turned away leaves the candidate and its measurement as they are.
  if (peer == candidate_) {
    candidate_ = nullptr;
    link_.reset();
    round_trips_.clear();
    ping_sent_ns_ = -1;
    pings_out_.fill(-1);
  }
}

// Before there is a link, the one thing accepted is a sealed Join; afterwards every frame goes to
// the link, and a bad one costs the guest its place.
void EnetDoor::FromCandidate(std::span<const std::uint8_t> bytes) {
  if (link_) {
    if (!link_->Take(bytes)) TurnAway(candidate_, Turned::Garbled, std::nullopt);
    return;
  }
  std::string error;
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  if (!frame || !frame->Sealed) return TurnAway(candidate_, Turned::Garbled, std::nullopt);
  // The guest seals with slot 1 and the door with slot 0, so a frame with another slot is not a
  // guest's.
  if (frame->Slot != 1) return TurnAway(candidate_, Turned::Forged, std::nullopt);
  // Made anew for each attempt, because key_ changes with the code.
  Opener opener(key_, 1);
  const std::optional<std::string> opened = opener.Open(*frame, error);
  if (!opened) {
    // A seal that does not open: the guest derived its key from another code.
    if (--tries_left_ > 0) {
      // The guest stays connected and may try again with the same salt. With two tries left, a
      // wrong code brings the count to 1 and lands here; the next brings it to 0 and takes the
      // branch below.
      turned_away_.push_back(Turned::WrongCode);
      SendClear(host_, candidate_,
                Refusal{.Why = Refusal::Reason::WrongCode,
                        .TriesLeft = static_cast<std::uint8_t>(tries_left_),
                        .CodeSalt = salt_});
    } else {
      turned_away_.push_back(Turned::NewCode);
      // Comes before the refusal, which has to carry the new salt and the refilled number of
      // tries.
      NewCode();
      SendClear(host_, candidate_,
                Refusal{.Why = Refusal::Reason::NewCode,
                        .TriesLeft = static_cast<std::uint8_t>(tries_left_),
                        .CodeSalt = salt_});
    }
    return;
  }
  const std::optional<Message> message =
      DecodeMessage({reinterpret_cast<const std::uint8_t*>(opened->data()), opened->size()}, error);
  // Null both when decoding failed and when the message is something other than a Join.
  const Join* join = message ? std::get_if<Join>(&*message) : nullptr;
  if (join == nullptr) return TurnAway(candidate_, Turned::Garbled, std::nullopt);
  if (join->Version != identity_.Version || join->Build != identity_.Build) {
    return TurnAway(candidate_, Turned::Version,
                    Refusal{.Why = Refusal::Reason::Version, .CodeSalt = salt_});
  }
  // Slots mirror the guest's: what the door seals with 0 the guest opens with 0. The link exists
  // only from here on, after code and version have both matched.
  link_ = std::make_unique<EnetLink>(host_, candidate_, Sealer(key_, 0), opener);
  SendPing();
}

// Needs link_ and a candidate. It seals and sends by hand, since the link's Send would put a Ping
// on the ordered channel.
void EnetDoor::SendPing() {
  ++ping_number_;
  ping_sent_ns_ = HostMonotonicNs();
  // The door's own note of the time, so the measurement does not rest on the SentNs that comes
  // back.
  pings_out_[ping_number_] = ping_sent_ns_;
  // On the lossy channel, as the inputs will go.
  const std::string frame = link_->sealer_.Seal(
      kLossyChannel, EncodeMessage(Ping{.Number = ping_number_, .SentNs = ping_sent_ns_}));
  SendFrame(host_, candidate_, kLossyChannel, frame);
}

bool EnetDoor::Service() {
  // After Admit the events belong to the link's Receive; serving here as well would take them away
  // from it.
  if (admitted_) return false;
  ENetEvent event;
  while (enet_host_service(host_, &event, 0) > 0) {
    switch (event.type) {
      case ENET_EVENT_TYPE_CONNECT:
        if (candidate_ != nullptr) {
          TurnAway(event.peer, Turned::Second,
                   Refusal{.Why = Refusal::Reason::Taken, .CodeSalt = salt_});
        } else {
          // The first to connect becomes the candidate and keeps the place until it is turned away
          // or disconnects.
          candidate_ = event.peer;
          Patience(candidate_, kMeetingTimeoutMs);
          Greet(candidate_);
        }
        break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (event.peer == candidate_) FromCandidate(BytesOf(event.packet));
        enet_packet_destroy(event.packet);
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        // The candidate left by itself: everything measured with it is discarded, so the next
        // guest starts afresh. Goodbyes of guests turned away earlier do not match and change
        // nothing.
        if (event.peer == candidate_) {
          candidate_ = nullptr;
          link_.reset();
          round_trips_.clear();
          pings_out_.fill(-1);
          measured_ = false;
        }
        break;
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
  // Without a link there is nothing to measure. Once measured, the inbox is left alone, so later
  // messages wait for the link's Receive.
  if (!link_ || measured_) return measured_;
  while (!link_->inbox_.empty()) {
    const Message message = std::move(link_->inbox_.front());
    link_->inbox_.pop_front();
    const Ping* pong = std::get_if<Ping>(&message);
    // Until it is admitted, the guest has nothing to say but answers to pings.
    if (pong == nullptr || !pong->Answer) {
      TurnAway(candidate_, Turned::Garbled, std::nullopt);
      return false;
    }
    // Each ping's answer counts once, timed by the host's own note of when it went.
    const std::int64_t sent = std::exchange(pings_out_[pong->Number], -1);
    // -1 marks a ping that was never sent or is already answered; a duplicate is passed over, not
    // punished.
    if (sent < 0) continue;
    round_trips_.push_back(HostMonotonicNs() - sent);
    if (static_cast<int>(round_trips_.size()) == kRoundTrips) {
      delay_ns_ = InputDelayNs(round_trips_);
      std::vector<std::int64_t> sorted = round_trips_;
      std::sort(sorted.begin(), sorted.end());
      // Half the median round trip, which one slow answer does not shift: of 10, 12, 14, 20 and 90
      // ms the middle is 14, so one way takes 7 ms.
      one_way_ns_ = sorted[sorted.size() / 2] / 2;
      measured_ = true;
      return true;
    }
    // Only the answer to the newest ping sends another. If ping 3 was given up and ping 4 sent, a
    // late answer to 3 still counts as a sample but does not start a second chain.
    if (pong->Number == ping_number_) SendPing();
  }
  // A ping or its answer can be lost on this channel; without another one after the wait, the
  // measurement would stand still.
  if (ping_sent_ns_ >= 0 && HostMonotonicNs() - ping_sent_ns_ > kPingPatienceNs) SendPing();
  return false;
}

// Call it once Service has returned true, as it needs link_ and the candidate.
// welcome.RecordingBytes must equal recording.size(): the guest waits for exactly that many bytes.
// The link returned stays the door's and ends with Shut or the door itself.
PeerLink& EnetDoor::Admit(const Welcome& welcome, const std::string& recording) {
  admitted_ = true;
  Patience(candidate_, kPlayTimeoutMs);
  link_->Send(welcome);
  // The parts go over the ordered channel after the Welcome, so the guest can simply append them.
  // Two and a half parts' worth makes three messages, the last one shorter; an empty recording
  // sends none.
  for (std::size_t at = 0; at < recording.size(); at += kRecordingPartBytes) {
    link_->Send(RecordingPart{.Bytes = recording.substr(at, kRecordingPartBytes)});
  }
  return *link_;
}

void EnetDoor::Shut() {
  // This only queues the goodbye; serving the host, at the latest in the destructor's Linger,
  // sends it.
  if (candidate_ != nullptr) enet_peer_disconnect_later(candidate_, 0);
  candidate_ = nullptr;
  // Ends the link that Admit returned, so its reference must no longer be used.
  link_.reset();
}

// ---- EnetGuest ----

std::unique_ptr<EnetGuest> EnetGuest::Connect(const std::string& host, std::uint16_t port,
                                              ProgramIdentity identity, std::string& error) {
  const std::string where = host + ":" + std::to_string(port);
  if (!EnetReady()) {
    error = "das Netz lässt sich nicht einrichten";
    return nullptr;
  }
  ENetAddress address{};
  if (enet_address_set_host(&address, host.c_str()) != 0) {
    error = "„" + host + "“ ist kein bekannter Rechner";
    return nullptr;
  }
  address.port = port;
  // No address to bind, as this host only dials out: one peer, two channels, no bandwidth limit.
  ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
  if (client == nullptr) {
    error = "das Netz lässt sich nicht einrichten";
    return nullptr;
  }
  ENetPeer* peer = enet_host_connect(client, &address, 2, 0);
  // From here the guest owns the ENet host, so each early return below cleans up through its
  // destructor, even with a null peer.
  std::unique_ptr<EnetGuest> guest(new EnetGuest(client, peer, std::move(identity)));
  ENetEvent event;
  // The first event has to be the connection; a wait that runs out gives 0 and an error less than
  // 0.
  if (peer == nullptr || enet_host_service(client, &event, kConnectMs) <= 0 ||
      event.type != ENET_EVENT_TYPE_CONNECT) {
    error = "auf " + where + " wartet kein Gastgeber";
    return nullptr;
  }
  Patience(peer, kMeetingTimeoutMs);
  // Widened first: 5'000 ms are 5'000'000'000 ns, which would overflow 32 bits.
  const std::int64_t until = HostMonotonicNs() + std::int64_t{kConnectMs} * 1'000'000;
  while (guest->clear_.empty() && !guest->lost_ && HostMonotonicNs() < until) guest->Pump(10);
  if (guest->clear_.empty()) {
    error = "der Gastgeber auf " + where + " grüßt nicht";
    return nullptr;
  }
  const std::string frame_bytes = guest->clear_.front();
  guest->clear_.pop_front();
  const std::span<const std::uint8_t> bytes(
      reinterpret_cast<const std::uint8_t*>(frame_bytes.data()), frame_bytes.size());
  const std::optional<Frame> frame = DecodeFrame(bytes, error);
  const std::optional<Message> message = frame ? DecodeMessage(frame->Body, error) : std::nullopt;
  if (!message) {
    error = "der Gastgeber auf " + where + " spricht anders (" + error + ")";
    return nullptr;
  }
  // A host that already has a guest sends this in place of its greeting.
  if (const auto* refusal = std::get_if<Refusal>(&*message);
      refusal != nullptr && refusal->Why == Refusal::Reason::Taken) {
    error = "beim Gastgeber auf " + where + " spielt schon jemand mit";
    return nullptr;
  }
  const auto* hello = std::get_if<Hello>(&*message);
  if (hello == nullptr) {
    error = "der Gastgeber auf " + where + " grüßt nicht";
    return nullptr;
  }
  // Version and build must both be equal, the same test the door makes on the Join.
  if (hello->Version != guest->identity_.Version || hello->Build != guest->identity_.Build) {
    error = "der Gastgeber spielt " + Identity(hello->Version, hello->Build) + ", hier läuft " +
            Identity(guest->identity_.Version, guest->identity_.Build);
    return nullptr;
  }
  // Needed by TryCode, which derives the key from the code and this salt.
  guest->salt_ = hello->CodeSalt;
  return guest;
}

EnetGuest::EnetGuest(ENetHost* host, ENetPeer* peer, ProgramIdentity identity)
    : host_(host), peer_(peer), identity_(std::move(identity)) {}

EnetGuest::~EnetGuest() {
  if (link_) link_->Close();
  // peer_ is null if the dialling itself failed, and a lost connection has nobody left to tell.
  if (peer_ != nullptr && !lost_) enet_peer_disconnect_later(peer_, 0);
  Linger(host_);
  enet_host_destroy(host_);
}

// Waits up to ms for the first event, then drains the rest without waiting. Returns false from the
// moment the host has disconnected.
bool EnetGuest::Pump(std::uint32_t ms) {
  ENetEvent event;
  int got = enet_host_service(host_, &event, ms);
  while (got > 0) {
    if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      const std::span<const std::uint8_t> bytes = BytesOf(event.packet);
      std::string ignored;
      const std::optional<Frame> frame = DecodeFrame(bytes, ignored);
      // Once there is a link it gets the sealed frames and also the unreadable ones, which become
      // its failure; readable clear frames, such as refusals, are kept apart.
      if (link_ && (!frame || frame->Sealed)) {
        link_->Take(bytes);
      } else {
        // Copied, because the packet is freed just below.
        clear_.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      }
      enet_packet_destroy(event.packet);
    } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      lost_ = true;
      if (link_) link_->Gone();
    }
    got = enet_host_service(host_, &event, 0);
  }
  return !lost_;
}

EnetGuest::Answer EnetGuest::TryCode(const JoinCode& code, std::string& error) {
  // Derived anew for each try: the code differs, and after a NewCode refusal so does the salt.
  SessionKey key;
  if (!DeriveKey(code, salt_, key)) {
    error = "zu wenig Speicher für den Schlüssel";
    return Answer::Refused;
  }
  // Each try gets its own link, with the slots the other way round from the door's.
  link_ = std::make_unique<EnetLink>(host_, peer_, Sealer(key, 1), Opener(key, 0));
  link_->Send(Join{.Version = identity_.Version, .Build = identity_.Build});
  bool welcomed = false;
  const std::int64_t until = HostMonotonicNs() + std::int64_t{kAnswerMs} * 1'000'000;
  while (HostMonotonicNs() < until) {
    if (!Pump(10)) break;
    // Refusals arrive in clear, since a guest with the wrong key could not open a sealed one.
    // Other clear messages are skipped.
    while (!clear_.empty()) {
      const std::string frame_bytes = std::move(clear_.front());
      clear_.pop_front();
      const std::span<const std::uint8_t> bytes(
          reinterpret_cast<const std::uint8_t*>(frame_bytes.data()), frame_bytes.size());
      const std::optional<Frame> frame = DecodeFrame(bytes, error);
      const std::optional<Message> message =
          frame ? DecodeMessage(frame->Body, error) : std::nullopt;
      const auto* refusal = message ? std::get_if<Refusal>(&*message) : nullptr;
      if (refusal == nullptr) continue;
      // The link's key came from the refused code; the next try builds a new one from the salt
      // taken here.
      link_.reset();
      salt_ = refusal->CodeSalt;
      tries_left_ = refusal->TriesLeft;
      switch (refusal->Why) {
        case Refusal::Reason::WrongCode:
          error = "falscher Code; noch " + std::to_string(tries_left_) + " Versuche";
          return Answer::WrongCode;
        case Refusal::Reason::NewCode:
          error = "falscher Code; der Gastgeber zeigt jetzt einen neuen";
          return Answer::NewCode;
        case Refusal::Reason::Taken: error = "beim Gastgeber spielt schon jemand mit"; break;
        case Refusal::Reason::Version:
          error = "der Gastgeber spielt ein anderes KAMREL als " +
                  Identity(identity_.Version, identity_.Build);
          break;
      }
      return Answer::Refused;
    }
    // A refusal would have returned above, so link_ still stands here.
    if (!link_->Failure().empty()) {
      error = "der Gastgeber sendet Unzulässiges (" + link_->Failure() + ")";
      return Answer::Refused;
    }
    // Read straight from the inbox: the link's Receive would serve the ENet host itself and bypass
    // Pump's sorting of frames.
    while (!link_->inbox_.empty()) {
      const Message message = std::move(link_->inbox_.front());
      link_->inbox_.pop_front();
      if (const auto* ping = std::get_if<Ping>(&message); ping != nullptr && !ping->Answer) {
        // The answer keeps the ping's number, by which the door finds the time it was sent.
        Ping pong = *ping;
        pong.Answer = true;
        SendFrame(host_, peer_, kLossyChannel,
                  link_->sealer_.Seal(kLossyChannel, EncodeMessage(pong)));
      } else if (const auto* welcome = std::get_if<Welcome>(&message)) {
        welcome_ = *welcome;
        welcomed = true;
        // Checked on the announcement, before any part is stored.
        if (welcome_.RecordingBytes > kMaxRecordingBytes) {
          error = "die Aufzeichnung des Gastgebers ist zu groß";
          return Answer::Refused;
        }
      } else if (const auto* part = std::get_if<RecordingPart>(&message); part && welcomed) {
        recording_ += part->Bytes;
        // With 10 bytes announced, parts of 6 and 4 complete the recording, while 6 and 5 are
        // refused. A part ahead of the Welcome counts as unexpected.
        if (recording_.size() > welcome_.RecordingBytes) {
          error = "die Aufzeichnung des Gastgebers ist länger als angekündigt";
          return Answer::Refused;
        }
      } else {
        error = "der Gastgeber sendet Unerwartetes";
        return Answer::Refused;
      }
      // Tested after every message, so an empty recording is complete with the Welcome alone.
      // Messages behind the last part stay in the inbox for Receive.
      if (welcomed && recording_.size() == welcome_.RecordingBytes) {
        Patience(peer_, kPlayTimeoutMs);
        return Answer::Welcome;
      }
    }
  }
  error = lost_ ? "der Gastgeber hat die Verbindung beendet" : "der Gastgeber antwortet nicht";
  return Answer::Refused;
}

// To be called once TryCode has returned Welcome, as it needs link_. It pumps by itself so that
// lost_ and the link's state stay current.
std::optional<Message> EnetGuest::Receive() {
  Pump(0);
  if (!link_->inbox_.empty() || !link_->failure_.empty()) {
    // As in the link's own Receive, a failure holds back messages that came before it.
    if (!link_->failure_.empty()) return std::nullopt;
    Message message = std::move(link_->inbox_.front());
    link_->inbox_.pop_front();
    return message;
  }
  return std::nullopt;
}

}  // namespace kamrel::platform::net
