// How soon the game shows itself: from the start of the process to the
// alternate screen and to the end of its first frame, on a pseudo-terminal
// of this program's own. Many runs, with the sound device as it is found,
// with SDL_AUDIODRIVER=none, and with a sound server that never answers.
// Usage: terminal_startup_bench [RUNS]
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tmux/pty_process.h"
#include "tests/tmux/tmux_session.h"

namespace {

using kamrel::platform::testing::PtyProcess;
using kamrel::platform::testing::ScratchDirectory;
using Ms = std::chrono::duration<double, std::milli>;

constexpr double kTargetMs = 30.0;  // first frame after exec, at most (median)

struct Times {
  std::vector<double> Screen, Frame;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

double Max(const std::vector<double>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

bool Measure(const char* name, const std::vector<std::string>& environment, int runs) {
  const ScratchDirectory dir;
  Times times;
  for (int run = 0; run < runs; ++run) {
    // The game writes its files in the directory it is started in.
    const std::string cwd = dir.File("");
    std::vector<std::string> env = environment;
    env.push_back("TERM=xterm-256color");
    env.push_back("COLORTERM=truecolor");
    PtyProcess game({"/bin/sh", "-c", "cd " + cwd + " && exec " KAMREL_GAME_BINARY}, env);
    std::chrono::steady_clock::time_point screen{}, frame{};
    game.ReadUntil([&](const std::string& out) {
      const std::size_t on = out.find("\x1b[?1049h");
      if (on == std::string::npos) return false;
      if (screen == std::chrono::steady_clock::time_point{})
        screen = std::chrono::steady_clock::now();
      if (out.find("\x1b[?2026l", on) == std::string::npos) return false;
      frame = std::chrono::steady_clock::now();
      return true;
    });
    if (frame != std::chrono::steady_clock::time_point{}) {
      times.Screen.push_back(Ms(screen - game.StartTime()).count());
      times.Frame.push_back(Ms(frame - game.StartTime()).count());
    }
    game.Signal(SIGTERM);
    game.Wait();
  }
  const double median = Median(times.Frame);
  const bool ok = static_cast<int>(times.Frame.size()) == runs && median <= kTargetMs;
  std::printf(
      "%-34s screen taken %6.1f ms (max %6.1f), first frame %6.1f ms (max %6.1f), "
      "median of %zu (target %.0f ms): %s\n",
      name, Median(times.Screen), Max(times.Screen), median, Max(times.Frame), times.Frame.size(),
      kTargetMs, ok ? "ok" : "MISSED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  bool ok = Measure("with the sound device as found", {}, runs);
  ok = Measure("with SDL_AUDIODRIVER=none", {"SDL_AUDIODRIVER=none"}, runs) && ok;
  // A sound server that takes the connection and never answers.
  const ScratchDirectory dir;
  const std::string path = dir.File("server");
  const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      listen(server, 64) == 0) {
    ok = Measure("with a sound server that hangs",
                 {"SDL_AUDIODRIVER=pulseaudio", "PULSE_SERVER=unix:" + path}, runs) &&
         ok;
  }
  close(server);
  return ok ? 0 : 1;
}
