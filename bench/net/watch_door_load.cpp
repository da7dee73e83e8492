// What watchers cost the host: its watch door fed with the recorded
// ten-minute game's inputs at their own pace, as the lockstep layer feeds
// it, with 0, 8 and 64 watchers (a child process plays them, each on a
// socket of its own that speaks the watchers' protocol and says where it
// stands once a second, so that their work is not counted): the host's CPU
// and the bytes a second each watcher gets. Then the catch-up: the whole
// game so far sent to one watcher that comes at its tenth minute.
//   watch_door_load [SECONDS]     (20 seconds of play for each count unless told)
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "game/program.h"
#include "platform/backends/lockstep/watch_door.h"
#include "platform/machine/host_clock.h"
#include "platform/recording/recorded_game.h"

using namespace kamrel::platform;
using namespace kamrel::platform::net;

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
// How often the host's program reaches a new moment: its waits, at the
// least every tick of the game's clock.
constexpr std::int64_t kTickNs = 10'000'000;

std::int64_t CpuNs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * kSecondNs +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000;
}

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One watcher's end, in the child.
struct Watcher {
  int Fd = -1;
  WsReader In{true};
  std::optional<WatchSeal> Seal;
  std::size_t Bytes = 0;  // all that came, frames and all
  std::size_t Log = 0;
  std::int64_t Horizon = 0;
  bool Welcome = false;
};

// The watchers' side: greets, proves the code, reads everything and says
// where it stands once a second, until the parent's end of `control`
// closes; then writes the bytes each watcher got to `control`.
[[noreturn]] void Watchers(std::vector<int> fds, const JoinCode& code, int control) {
  std::vector<Watcher> watchers(fds.size());
  for (std::size_t i = 0; i < fds.size(); ++i) watchers[i].Fd = fds[i];
  std::optional<SessionKey> key;
  std::int64_t next_tell = HostMonotonicNs() + kSecondNs;
  for (;;) {
    std::vector<pollfd> polled{{control, POLLIN, 0}};
    for (const Watcher& w : watchers) polled.push_back({w.Fd, POLLIN, 0});
    ::poll(polled.data(), polled.size(), 100);
    if (polled[0].revents != 0) break;
    for (Watcher& w : watchers) {
      char bytes[16384];
      for (;;) {
        const ssize_t got = ::recv(w.Fd, bytes, sizeof(bytes), MSG_DONTWAIT);
        if (got <= 0) break;
        w.Bytes += static_cast<std::size_t>(got);
        w.In.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
      }
      while (std::optional<WsReader::Message> message = w.In.Next()) {
        if (message->Opcode != WsOpcode::Binary) continue;
        std::string error;
        if (!w.Seal) {
          const std::optional<Frame> frame = DecodeFrame(BytesOf(message->Payload), error);
          const std::optional<WatchMessage> hello =
              frame ? DecodeWatchMessage(frame->Body, error) : std::nullopt;
          if (!hello || !std::holds_alternative<WatchHello>(*hello)) std::_Exit(3);  // refused
          const WatchHello& h = std::get<WatchHello>(*hello);
          if (!key) {
            key.emplace();
            DeriveWatchKey(code, h.CodeSalt, *key);
          }
          w.Seal.emplace(ConnectionKey(*key, h.Connection), 1);
          const std::string join = w.Seal->Seal(WatchJoin{.Version = h.Version, .Build = h.Build});
          const std::string out = EncodeWsFrame(WsOpcode::Binary, join, 0x01020304);
          ::send(w.Fd, out.data(), out.size(), MSG_NOSIGNAL);
          continue;
        }
        const WatchSeal::Opening opening = w.Seal->Open(BytesOf(message->Payload));
        if (!opening.Message) std::_Exit(4);
        if (std::holds_alternative<WatchWelcome>(*opening.Message)) w.Welcome = true;
        if (const auto* part = std::get_if<WatchPart>(&*opening.Message)) {
          w.Log += part->Bytes.size();
          w.Horizon = part->HorizonNs;
        }
      }
    }
    if (HostMonotonicNs() >= next_tell) {
      next_tell += kSecondNs;
      for (Watcher& w : watchers) {
        if (!w.Welcome) continue;
        const std::string out =
            EncodeWsFrame(WsOpcode::Binary, w.Seal->Seal(WatchSeen{.AtNs = w.Horizon}), 0x01020304);
        ::send(w.Fd, out.data(), out.size(), MSG_NOSIGNAL);
      }
    }
  }
  std::string report;
  for (const Watcher& w : watchers) report += std::to_string(w.Bytes) + "\n";
  ::write(control, report.data(), report.size());
  std::_Exit(0);
}

struct Figures {
  double CpuShare = 0;        // of one core, the host's
  double BytesPerSecond = 0;  // each watcher's, on average
  std::size_t Watching = 0;
};

// `seconds` of the recorded game's inputs from its start at their pace, watched by `count`.
Figures Play(const std::vector<RecordedInput>& inputs, const RecordingHeader& header, int count,
             int seconds) {
  std::string error;
  std::unique_ptr<WatchDoor> door = WatchDoor::Open({"1.2", "bench"}, MakeSalt(), error);
  if (!door) {
    std::fprintf(stderr, "watch_door_load: %s\n", error.c_str());
    std::exit(1);
  }
  door->Log().Begin(header, false);
  std::vector<int> theirs;
  std::vector<int> ours;
  for (int i = 0; i < count; ++i) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair);
    ours.push_back(pair[0]);
    theirs.push_back(pair[1]);
  }
  int control[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(control[0]);
    Watchers(theirs, door->Code(), control[1]);
  }
  ::close(control[1]);
  for (const int fd : theirs) ::close(fd);
  // The watchers in first, as many at the door at once as it lets stand
  // there: they pay for their key before the clock runs.
  const std::int64_t in_by = HostMonotonicNs() + 60 * kSecondNs;
  for (std::size_t i = 0; i < ours.size() && HostMonotonicNs() < in_by;) {
    if (door->AtDoor() < WatchDoor::kMaxAtDoor) {
      door->Adopt(ours[i], "10.0.0." + std::to_string(i), "", "");
      ++i;
      continue;
    }
    pollfd ready{door->WakeFd(), POLLIN, 0};
    ::poll(&ready, 1, 50);
    door->Serve();
  }
  while (door->Watching() < static_cast<std::size_t>(count) && HostMonotonicNs() < in_by) {
    pollfd ready{door->WakeFd(), POLLIN, 0};
    ::poll(&ready, 1, 50);
    door->Serve();
  }
  const std::int64_t start = HostMonotonicNs();
  const std::int64_t cpu = CpuNs();
  std::size_t next = 0;
  std::int64_t game = 0;
  while (game < seconds * kSecondNs) {
    const std::int64_t now = HostMonotonicNs() - start;
    for (; game + kTickNs <= now; game += kTickNs) {
      for (; next < inputs.size() && inputs[next].AtNs <= game + kTickNs; ++next) {
        door->Log().Took(inputs[next]);
      }
      door->Log().Reached(game + kTickNs);
    }
    door->Serve();
    const std::int64_t wait = start + game + kTickNs - HostMonotonicNs();
    pollfd ready{door->WakeFd(), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>((wait + 999'999) / 1'000'000, 0)));
  }
  const std::int64_t cpu_used = CpuNs() - cpu;
  const std::int64_t elapsed = HostMonotonicNs() - start;
  Figures figures{.CpuShare = static_cast<double>(cpu_used) / static_cast<double>(elapsed),
                  .Watching = door->Watching()};
  ::shutdown(control[0], SHUT_WR);
  std::string report;
  char bytes[4096];
  for (ssize_t got; (got = ::read(control[0], bytes, sizeof(bytes))) > 0;)
    report.append(bytes, got);
  ::waitpid(child, nullptr, 0);
  ::close(control[0]);
  std::size_t total = 0;
  for (std::size_t at = 0; at < report.size();) {
    const std::size_t end = report.find('\n', at);
    total += std::stoull(report.substr(at, end - at));
    at = end + 1;
  }
  if (count > 0) {
    figures.BytesPerSecond =
        static_cast<double>(total) / count / (static_cast<double>(elapsed) / kSecondNs);
  }
  return figures;
}

// A watcher coming at the end of the recorded game: how long until it has
// all of the game so far, and how many bytes that is.
void CatchUp(const std::vector<RecordedInput>& inputs, const RecordingHeader& header) {
  std::string error;
  std::unique_ptr<WatchDoor> door = WatchDoor::Open({"1.2", "bench"}, MakeSalt(), error);
  door->Log().Begin(header, false);
  for (const RecordedInput& input : inputs) door->Log().Took(input);
  door->Log().Reached(inputs.back().AtNs);
  SessionKey key{};
  int pair[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair);
  Watcher w;
  w.Fd = pair[1];
  // The key as the watcher's program derives it while its player types.
  std::int64_t started = 0;
  door->Adopt(pair[0], "bench", "", "");
  while (w.Log < door->Log().Bytes().size()) {
    door->Serve();
    char bytes[65536];
    for (;;) {
      const ssize_t got = ::recv(w.Fd, bytes, sizeof(bytes), MSG_DONTWAIT);
      if (got <= 0) break;
      w.In.Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
    }
    while (std::optional<WsReader::Message> message = w.In.Next()) {
      if (message->Opcode != WsOpcode::Binary) continue;
      if (!w.Seal) {
        const std::optional<Frame> frame = DecodeFrame(BytesOf(message->Payload), error);
        const WatchHello h = std::get<WatchHello>(*DecodeWatchMessage(frame->Body, error));
        DeriveWatchKey(door->Code(), h.CodeSalt, key);
        w.Seal.emplace(ConnectionKey(key, h.Connection), 1);
        const std::string out = EncodeWsFrame(
            WsOpcode::Binary, w.Seal->Seal(WatchJoin{.Version = "1.2", .Build = "bench"}), 1);
        started = HostMonotonicNs();
        ::send(w.Fd, out.data(), out.size(), MSG_NOSIGNAL);
        continue;
      }
      const WatchSeal::Opening opening = w.Seal->Open(BytesOf(message->Payload));
      if (const auto* part =
              opening.Message ? std::get_if<WatchPart>(&*opening.Message) : nullptr) {
        w.Log += part->Bytes.size();
      }
    }
    pollfd ready[2] = {{door->WakeFd(), POLLIN, 0}, {w.Fd, POLLIN, 0}};
    ::poll(ready, 2, 1);
  }
  std::printf("catch-up at minute %.1f: the game so far (%zu bytes) in %.1f ms after the code\n",
              static_cast<double>(inputs.back().AtNs) / 60 / kSecondNs, w.Log,
              static_cast<double>(HostMonotonicNs() - started) / 1e6);
  ::close(w.Fd);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
  std::ifstream in(KAMREL_RECORDINGS_DIR "/ten_minutes.kamrec", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  RecordingReader reader;
  std::string error;
  if (!reader.Open(bytes, kamrel::game::RecordingScope(), error)) {
    std::fprintf(stderr, "watch_door_load: %s\n", error.c_str());
    return 1;
  }
  std::vector<RecordedInput> inputs;
  while (const std::optional<RecordedInput> input = reader.Next()) inputs.push_back(*input);
  std::printf("the recorded ten-minute game, %zu inputs, %d s of it for each count\n",
              inputs.size(), seconds);
  double alone = 0;
  for (const int count : {0, 8, 64}) {
    const Figures f = Play(inputs, reader.Header(), count, seconds);
    if (count == 0) alone = f.CpuShare;
    std::printf("%2d watchers (%zu in): host CPU %.3f %% of a core", count, f.Watching,
                100 * f.CpuShare);
    if (count > 0) {
      std::printf(", %.4f %% more for each; %.0f bytes/s to each",
                  100 * (f.CpuShare - alone) / count, f.BytesPerSecond);
    }
    std::printf("\n");
  }
  CatchUp(inputs, reader.Header());
  return 0;
}
