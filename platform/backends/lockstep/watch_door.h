// The host's door for those who watch its game: the WebSockets that open
// the page door's address with "?watch" (page_door.h), a terminal's
// `kamrel --watch` and a page's alike. Each is greeted with the salt of
// the watch code and a challenge of its own, proves that it knows the
// code, and from then on reads the host's program as it goes (watch_log.h)
// from its first byte to its end, at its own pace.
//
// Nothing a watcher does reaches the players: the door only reads the log,
// and the lockstep waits for the two players alone. Each watcher costs one
// descriptor, a cursor into the one log and a queue of a few KiB, filled
// only as its socket takes it; a watcher that falls behind is sent what it
// missed from where it stood. The door lets a watcher go, telling it why,
// when its program stands too far behind the host's or nothing is heard
// of it for too long; and at once when it sends what a watcher may not:
// anything but where its program stands, more than a few frames a second,
// a frame over 1 KiB, a frame that does not open (on a stream only its two
// ends write, that is no accident), the fifth wrong code.
//
// One thread, no waiting: the sockets and a timer sit in one epoll
// descriptor, WakeFd(), which joins the host's waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/backends/lockstep/meeting.h"
#include "platform/backends/lockstep/page_door.h"
#include "platform/backends/lockstep/watch_log.h"
#include "platform/backends/lockstep/watch_messages.h"
#include "platform/backends/lockstep/websocket.h"

namespace kamrel::platform::net {

// How long the door waits for its watchers.
struct WatchPatience {
  // At the door a watcher is asked for a word every quarter of this, and
  // let go after this long without one (its program answers while its
  // player types the code).
  std::int64_t AtDoorNs = kMeetingPatienceNs;
  // A watcher is let go once its program stands this far behind the
  // host's, by the last word it sent, or once it has been silent this long.
  std::int64_t BehindNs = 30'000'000'000;
  std::int64_t SilentNs = 30'000'000'000;
};

class WatchDoor final : public SocketTaker {
 public:
  // Watchers at once: each costs the host about half a KB a second of its
  // upload (64 of them a quarter of a slow 1 Mbit/s line, which the
  // players' own datagrams share) and a descriptor. More want relays.
  static constexpr std::size_t kMaxWatchers = 64;
  // Those still typing the code, and from any one address.
  static constexpr std::size_t kMaxAtDoor = 8;
  static constexpr std::size_t kMaxAtDoorPerAddress = 3;
  // Each watcher hears of the log at most this often while the game goes,
  // and this often while nothing changes.
  static constexpr std::int64_t kBeatNs = 100'000'000;
  static constexpr std::int64_t kKeepAliveNs = 2'000'000'000;
  // Frames a second a watcher may send: one a second is what it needs.
  static constexpr std::size_t kMaxFramesPerSecond = 20;
  // What waits for a watcher's socket beyond what the kernel holds.
  static constexpr std::size_t kQueueBytes = 8 * 1024;

  // A door with a fresh watch code whose key comes from `salt`; null with
  // `error` (German).
  static std::unique_ptr<WatchDoor> Open(ProgramIdentity identity, const Salt& salt,
                                         std::string& error, WatchPatience patience = {});
  // The last of the log goes to every watcher, for a moment at most.
  ~WatchDoor();
  WatchDoor(const WatchDoor&) = delete;
  WatchDoor& operator=(const WatchDoor&) = delete;

  const JoinCode& Code() const { return code_; }
  // What the lockstep layer tells of the host's program.
  WatchLog& Log() { return log_; }
  int WakeFd() const { return epoll_; }
  // Takes what has come and sends what is due, without waiting.
  void Serve();

  // Watchers in, and at the door.
  std::size_t Watching() const;
  std::size_t AtDoor() const;
  // Watchers let go since the door opened, for what they did or failed to do.
  std::size_t Dismissed() const { return dismissed_; }

  // ---- SocketTaker ----
  void Adopt(int fd, std::string from, std::string out, std::string in) override;

 private:
  enum class State : std::uint8_t { AtDoor, Watching, Leaving };
  struct Watcher {
    int Fd = -1;
    std::string From;
    State Is = State::AtDoor;
    std::string Out;
    WsReader Frames;
    std::optional<WatchSeal> Seal;
    int TriesLeft = kTriesPerCode;
    std::int64_t HeardNs = 0;  // the host's clock, at the last frame
    std::int64_t NextAskNs = 0;
    std::int64_t LeaveByNs = 0;
    bool Finished = false;  // leaving, all written and shut for writing
    // What it has been sent of the log, and of the horizon and the hash.
    std::size_t Cursor = 0;
    std::int64_t SentHorizonNs = -1;
    std::int64_t SentHashAtNs = -1;
    std::int64_t SentNs = 0;
    // Where its program stands, by its last word.
    std::int64_t SeenNs = 0;
    std::deque<std::int64_t> Recent;  // its frames of the last second
  };

  WatchDoor(int epoll, int timer, ProgramIdentity identity, const Salt& salt, const SessionKey& key,
            const JoinCode& code, WatchPatience patience);
  void Read(Watcher& w, std::int64_t now);
  void FromWatcher(Watcher& w, const std::string& frame, std::int64_t now);
  void AtTheDoor(Watcher& w, const std::string& frame, std::int64_t now);
  void Let(Watcher& w, std::int64_t now);
  void Refuse(Watcher& w, WatchRefusal::Reason why, std::int64_t now);
  // Lets `w` go with the reason why.
  void Dismiss(Watcher& w, WatchEnd::Reason why, std::int64_t now);
  void Leave(Watcher& w, std::int64_t now);
  // Fills the queue from the log; `beat`: also the horizon alone, when it has moved.
  void Feed(Watcher& w, std::int64_t now, bool beat);
  // `frame` as one binary WebSocket message.
  void Send(Watcher& w, const std::string& frame);
  void Write(Watcher& w);
  void Close(int fd);
  void Deadlines(std::int64_t now);
  void ArmTimer(std::int64_t now);
  std::size_t AtDoorFrom(const std::string& from) const;

  int epoll_;
  int timer_;
  ProgramIdentity identity_;
  Salt salt_;
  SessionKey key_;
  JoinCode code_;
  WatchPatience patience_;
  WatchLog log_;
  std::map<int, Watcher> watchers_;
  std::map<std::string, int> wrong_from_;
  bool dirty_ = false;  // the log has changed since the last beat
  std::int64_t next_beat_ = 0;
  std::int64_t armed_for_ = -1;
  std::size_t dismissed_ = 0;
};

}  // namespace kamrel::platform::net
