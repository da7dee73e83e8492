// What the lockstep layer needs of the way to the other machine, once the
// two have met: messages there and back, and a way to wake when one comes.
// The real one runs over ENet (enet_link.h); the tests have one in
// memory, on the virtual clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/backends/lockstep/door_state.h"
#include "platform/backends/lockstep/net_messages.h"

namespace kamrel::platform::net {

class PeerLink {
 public:
  virtual ~PeerLink() = default;

  // Inputs may be lost, doubled by nobody, or overtake each other; every
  // other message arrives, in the order sent.
  virtual void Send(const Message& message) = 0;
  // The next message that has come; nothing when none has, or once the
  // link has failed.
  virtual std::optional<Message> Receive() = 0;
  // Why the link failed (German): the other side sent what it may not,
  // or the connection is gone. "" while it holds.
  virtual const std::string& Failure() const = 0;
  // A descriptor that turns readable when something comes; -1 where the
  // backend below learns of it otherwise.
  virtual int WakeFd() const = 0;
  // Gives what was sent last a moment to leave, then closes.
  virtual void Close() = 0;
  // Frames that came and proved nothing (no seal of the session's, or
  // one seen before): dropped, as if lost.
  virtual std::uint64_t Dropped() const { return 0; }
};

// Where the host's program waits for its guest: the meeting, up to the
// moment the guest has shown it knows the code and the input delay is
// measured.
class GuestDoor {
 public:
  virtual ~GuestDoor() = default;

  // Lets the meeting go on, without blocking; true once a guest is there.
  virtual bool Service() = 0;
  virtual int WakeFd() const = 0;
  // What the host shows meanwhile: the address, the code, who is there.
  virtual DoorState State() const = 0;
  // The input delay measured for the guest there, and half its round trip.
  virtual std::int64_t DelayNs() const = 0;
  virtual std::int64_t OneWayNs() const = 0;
  // Lets the guest in: it gets `welcome` and then `recording`, the host's
  // program so far; the link to it from then on.
  virtual PeerLink& Admit(const Welcome& welcome, const std::string& recording) = 0;
  // Sends away whoever is there: the host plays alone.
  virtual void Shut() = 0;
};

}  // namespace kamrel::platform::net
