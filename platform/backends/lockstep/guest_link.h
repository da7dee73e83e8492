// The guest's way to the host, whatever carries it (ENet, or the page's
// WebSocket): the meeting while its player types the code, then the link
// the lockstep layer plays over.
#pragma once

#include <string>

#include "platform/backends/lockstep/meeting.h"
#include "platform/backends/lockstep/peer_link.h"
#include "platform/backends/lockstep/session_keys.h"

namespace kamrel::platform::net {

class GuestLink : public PeerLink {
 public:
  using Answer = GuestMeeting::Answer;

  // Serves the connection without waiting: every wait of the code box
  // does, so that the host keeps the guest's place.
  virtual void Serve() = 0;
  // The host has ended the connection, or gone silent.
  virtual bool Lost() const = 0;
  // Tries a code, waiting for the host's answer (never Pending); `error`
  // (German) says why for anything but Welcome.
  virtual Answer TryCode(const JoinCode& code, std::string& error) = 0;
  virtual int TriesLeft() const = 0;
  virtual const Welcome& Welcomed() const = 0;
  virtual const std::string& Recording() const = 0;
};

}  // namespace kamrel::platform::net
