// A terminal's or a window's way to watch: a WebSocket to the host's TCP
// port at "/?watch", as the page opens it, the frames of the watchers'
// protocol in its binary messages. Nothing here blocks but Connect and
// Await; every other call takes what has come.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/backends/lockstep/watch_link.h"
#include "platform/backends/lockstep/websocket.h"

namespace kamrel::platform::net {

class WatchSocket final : public FrameWay {
 public:
  // Connects to `host` and asks to watch, within seconds; null with
  // `error` (German) where no host of this program answers.
  static std::unique_ptr<WatchSocket> Connect(const std::string& host, std::uint16_t port,
                                              std::string& error);
  ~WatchSocket() override;
  WatchSocket(const WatchSocket&) = delete;
  WatchSocket& operator=(const WatchSocket&) = delete;

  // ---- FrameWay ----
  void Send(const std::string& frame) override;
  std::optional<std::string> Take() override;
  void Await(std::int64_t ns) override;
  bool Closed() const override { return closed_; }
  // -1 once the way has closed: nothing more will come to wake for.
  int WakeFd() const override { return closed_ ? -1 : fd_; }
  void Close() override;

 private:
  explicit WatchSocket(int fd) : fd_(fd) {}
  void Read();
  void Write();
  void Put(WsOpcode opcode, const std::string& payload);

  int fd_;
  WsReader frames_{true};
  std::deque<std::string> in_;
  std::string out_;
  bool closed_ = false;
};

}  // namespace kamrel::platform::net
