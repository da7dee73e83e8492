// The way between the two machines: ENet over UDP. The handshake, the
// header and the end go on a reliable channel; the inputs unsequenced, each
// message repeating every input not yet acknowledged. Everything after the
// host's greeting is sealed with the key of the join code.
//
// The host listens and lets one guest in: whoever connects is greeted with
// the version, the build and the salt of the code; a guest that proves it
// knows the code (a Join message that opens with the key) is measured with
// ten round trips for the input delay and then let in. Five wrong tries
// make a new code. Everything that comes from the other machine is outside
// input: a frame of another size, protocol, slot or seal, a message played
// back, or one the codec refuses ends the session with a German reason.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backends/lockstep/meeting.h"
#include "platform/backends/lockstep/peer_link.h"
#include "platform/backends/lockstep/session_keys.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace kamrel::platform::net {

// A connection with its seal, after the handshake: the PeerLink of either side.
class EnetLink final : public PeerLink {
 public:
  EnetLink(ENetHost* host, ENetPeer* peer, Sealer sealer, Opener opener);

  void Send(const Message& message) override;
  std::optional<Message> Receive() override;
  const std::string& Failure() const override { return failure_; }
  int WakeFd() const override;
  void Close() override;

  // Takes a frame that came from the peer; false once the link has failed.
  bool Take(std::span<const std::uint8_t> bytes);
  void Gone() { gone_ = true; }
  ENetPeer* Peer() const { return peer_; }

 private:
  friend class EnetDoor;
  friend class EnetGuest;
  ENetHost* host_;
  ENetPeer* peer_;
  Sealer sealer_;
  Opener opener_;
  std::deque<Message> inbox_;
  std::string failure_;
  bool gone_ = false;
  bool closed_ = false;
};

class EnetDoor final : public GuestDoor {
 public:
  // Listens on `port` of every address; null with `error` (German).
  static std::unique_ptr<EnetDoor> Open(std::uint16_t port, ProgramIdentity identity,
                                        std::string& error);
  ~EnetDoor() override;
  EnetDoor(const EnetDoor&) = delete;
  EnetDoor& operator=(const EnetDoor&) = delete;

  const JoinCode& Code() const { return code_; }
  std::uint16_t Port() const { return port_; }
  // Why guests were turned away, latest last.
  enum class Turned : std::uint8_t {
    WrongCode,  // a seal that does not open: a key from another code
    NewCode,    // the fifth wrong code: a new one is shown
    Version,    // another version or build
    Forged,     // a message in the name of the wrong player
    Garbled,    // no frame or message of this program
    Second,     // another guest while one is there
  };
  const std::vector<Turned>& TurnedAway() const { return turned_away_; }

  // ---- GuestDoor ----
  bool Service() override;
  int WakeFd() const override;
  std::vector<std::string> Notice() const override;
  std::int64_t DelayNs() const override { return delay_ns_; }
  std::int64_t OneWayNs() const override { return one_way_ns_; }
  PeerLink& Admit(const Welcome& welcome, const std::string& recording) override;
  void Shut() override;

 private:
  EnetDoor(ENetHost* host, std::uint16_t port, ProgramIdentity identity);
  void NewCode();
  void Greet(ENetPeer* peer);
  void TurnAway(ENetPeer* peer, Turned why, std::optional<Refusal> refusal);
  void FromCandidate(std::span<const std::uint8_t> bytes);
  void SendPing();

  ENetHost* host_;
  std::uint16_t port_;
  ProgramIdentity identity_;
  JoinCode code_;
  Salt salt_{};
  SessionKey key_{};
  int tries_left_ = kTriesPerCode;
  std::vector<Turned> turned_away_;

  ENetPeer* candidate_ = nullptr;
  std::unique_ptr<EnetLink> link_;  // the candidate once it knows the code
  std::vector<std::int64_t> round_trips_;
  std::uint8_t ping_number_ = 0;
  std::int64_t ping_sent_ns_ = -1;
  // By number: when each ping went, -1 once answered.
  std::array<std::int64_t, 256> pings_out_ = [] {
    std::array<std::int64_t, 256> unsent;
    unsent.fill(-1);
    return unsent;
  }();
  bool measured_ = false;
  bool admitted_ = false;
  std::int64_t delay_ns_ = 0;
  std::int64_t one_way_ns_ = 0;
};

class EnetGuest final : public PeerLink {
 public:
  enum class Answer : std::uint8_t { Welcome, WrongCode, NewCode, Refused };

  // Connects and takes the host's greeting; null with `error` (German)
  // when there is no host there or it runs another program.
  static std::unique_ptr<EnetGuest> Connect(const std::string& host, std::uint16_t port,
                                            ProgramIdentity identity, std::string& error);
  ~EnetGuest() override;
  EnetGuest(const EnetGuest&) = delete;
  EnetGuest& operator=(const EnetGuest&) = delete;

  // Tries a code, waiting for the host's answer; `error` (German) says why
  // for anything but Welcome.
  Answer TryCode(const JoinCode& code, std::string& error);
  int TriesLeft() const { return tries_left_; }
  const Welcome& Welcomed() const { return welcome_; }
  const std::string& Recording() const { return recording_; }

  // ---- PeerLink, once welcome ----
  void Send(const Message& message) override { link_->Send(message); }
  std::optional<Message> Receive() override;
  const std::string& Failure() const override { return link_->Failure(); }
  int WakeFd() const override { return link_->WakeFd(); }
  void Close() override { link_->Close(); }

 private:
  EnetGuest(ENetHost* host, ENetPeer* peer, ProgramIdentity identity);
  // Services the connection for up to `ms`; false when it was lost.
  bool Pump(std::uint32_t ms);

  ENetHost* host_;
  ENetPeer* peer_;
  ProgramIdentity identity_;
  Salt salt_{};
  int tries_left_ = kTriesPerCode;
  std::unique_ptr<EnetLink> link_;
  std::deque<std::string> clear_;  // frames in the clear, for TryCode
  bool lost_ = false;
  Welcome welcome_;
  std::string recording_;
};

}  // namespace kamrel::platform::net
