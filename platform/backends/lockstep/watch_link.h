// A watcher's end of the way to the host (watch_door.h is the other),
// whatever carries the frames: the host's greeting, the watch code tried,
// and then the host's program as it goes, as the growing log of its
// recording with the horizon and the host's page hashes beside it
// (watch_messages.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/backends/lockstep/meeting.h"
#include "platform/backends/lockstep/waiting_room.h"
#include "platform/backends/lockstep/watch_messages.h"

namespace kamrel::platform::net {

// What carries a watcher's frames, whole, there and back: a WebSocket
// from a terminal's program (watch_socket.h) or from the page.
class FrameWay {
 public:
  virtual ~FrameWay() = default;
  virtual void Send(const std::string& frame) = 0;
  // The next frame that has come, without waiting; nothing when none has.
  virtual std::optional<std::string> Take() = 0;
  // Waits until a frame has come or the way has closed, up to `ns`.
  virtual void Await(std::int64_t ns) = 0;
  // The other end has closed the way, or it broke.
  virtual bool Closed() const = 0;
  // A descriptor that turns readable when something comes.
  virtual int WakeFd() const = 0;
  virtual void Close() = 0;
};

class WatchLink final : public Doorstep {
 public:
  enum class Answer : std::uint8_t { Welcome, WrongCode, Refused };

  // Takes the host's greeting on `way`; null with `error` (German) when no
  // host of the same program answers there. `where` names the host.
  static std::unique_ptr<WatchLink> Meet(FrameWay& way, ProgramIdentity identity,
                                         const std::string& where, std::string& error);
  WatchLink(const WatchLink&) = delete;
  WatchLink& operator=(const WatchLink&) = delete;

  // Tries `code`, waiting for the host's answer; `error` (German) says why
  // for anything but Welcome.
  Answer TryCode(const JoinCode& code, std::string& error);
  int TriesLeft() const { return tries_left_; }
  const WatchWelcome& Welcomed() const { return welcome_; }

  // ---- Doorstep, and in play ----
  // Takes what has come, without waiting.
  void Serve() override;
  // The way has closed, or the host sent what it may not.
  bool Lost() const override { return way_.Closed() || !failure_.empty(); }
  int WakeFd() const override { return way_.WakeFd(); }

  // ---- Once welcome ----
  // Waits, up to `ns`, until the log holds at least `bytes`; false if it
  // does not by then, or the way is lost.
  bool AwaitLog(std::size_t bytes, std::int64_t ns);
  // The log's bytes that came since the last call.
  std::string TakeLog() { return std::exchange(fresh_, {}); }
  std::size_t Received() const { return received_; }
  // Frames taken from the host since the welcome: a count that moves while it is there.
  std::uint64_t Heard() const { return heard_; }
  // Nothing more comes at or before this moment of the program's clock,
  // as far as the log has come; -1 before the first.
  std::int64_t HorizonNs() const { return horizon_; }
  // The host's page hashes, by moment.
  const std::map<std::int64_t, std::uint64_t>& Hashes() const { return hashes_; }
  void ForgetHashesBefore(std::int64_t at_ns);
  // The host's word why it let this watcher go.
  const std::optional<WatchEnd>& Told() const { return told_; }
  // What the host sent that it may not (German); "" while nothing.
  const std::string& Failure() const { return failure_; }
  // Tells the host where the program stands.
  void Tell(std::int64_t at_ns);
  void Leave() { way_.Close(); }

 private:
  WatchLink(FrameWay& way, ProgramIdentity identity) : way_(way), identity_(std::move(identity)) {}
  void Take(const std::string& frame);
  void Fail(std::string why);

  FrameWay& way_;
  ProgramIdentity identity_;
  Salt salt_{};
  Challenge connection_{};
  int tries_left_ = kTriesPerCode;
  std::optional<WatchSeal> seal_;
  bool trying_ = false;
  std::optional<Answer> answer_;
  std::string answer_error_;
  bool welcomed_ = false;
  WatchWelcome welcome_;
  std::string fresh_;
  std::size_t received_ = 0;
  std::uint64_t heard_ = 0;
  std::int64_t horizon_ = -1;
  // The horizon of the latest part, and how much of the log it needs.
  std::int64_t pending_horizon_ = -1;
  std::size_t pending_through_ = 0;
  std::map<std::int64_t, std::uint64_t> hashes_;
  std::optional<WatchEnd> told_;
  std::string failure_;
};

}  // namespace kamrel::platform::net
