// What the host's page door costs: resident memory before and after it
// opens, after serving the page fifty times and after a crowd of 400 idle
// connections (a child process plays the browsers, so that its memory is
// not counted), and the door's wake-ups while nobody comes.
//   page_door_footprint [PAGE]     (a page of 315,000 bytes unless told)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/backends/lockstep/host_door.h"
#include "platform/host/file_bytes.h"
#include "platform/machine/host_clock.h"

using namespace kamrel::platform;
using namespace kamrel::platform::net;

namespace {

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

long Wakeups() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

int Connect(std::uint16_t port, int from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in own{};
  own.sin_family = AF_INET;
  own.sin_addr.s_addr = htonl(0x7F000000 | from);
  ::bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof(own));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  return fd;
}

// The browsers, in a child: fifty page loads, then 400 idle connections
// held for a second. A byte on `done` after each.
void Browsers(std::uint16_t port, int done) {
  for (int i = 0; i < 50; ++i) {
    const int fd = Connect(port, 2 + i);
    const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    char bytes[65536];
    while (::recv(fd, bytes, sizeof(bytes), 0) > 0) {
    }
    ::close(fd);
  }
  ::write(done, "l", 1);
  std::vector<int> crowd;
  for (int i = 0; i < 400; ++i) crowd.push_back(Connect(port, 100 + i % 100));
  ::sleep(1);
  ::write(done, "c", 1);
  for (const int fd : crowd) ::close(fd);
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string page(315'000, 'k');
  if (argc > 1) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFileBytes(argv[1], bytes)) return 2;
    page.assign(bytes.begin(), bytes.end());
  }
  const long before = ResidentKb();
  std::string error;
  const std::uint16_t port = 16437;
  std::unique_ptr<HostDoor> door = HostDoor::Open(port, {"1.2", "bench"}, std::move(page), error);
  if (!door) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const long opened = ResidentKb();
  int pipe_fds[2];
  ::pipe(pipe_fds);
  const pid_t child = ::fork();
  if (child == 0) Browsers(port, pipe_fds[1]);
  long loaded = 0, crowded = 0;
  std::size_t kept = 0;
  for (int said = 0; said < 2;) {
    pollfd wake[2] = {{door->WakeFd(), POLLIN, 0}, {pipe_fds[0], POLLIN, 0}};
    ::poll(wake, 2, 100);
    // What the browsers said first: the crowd goes right after.
    if (wake[1].revents & POLLIN) {
      char c;
      ::read(pipe_fds[0], &c, 1);
      (c == 'l' ? loaded : crowded) = ResidentKb();
      if (c == 'c') kept = door->Pages().Connections();
      ++said;
    }
    door->Service();
  }
  ::waitpid(child, nullptr, 0);
  // The crowd's connections time out (10 s) before the door is quiet.
  const std::int64_t quiet = HostMonotonicNs() + 11'000'000'000;
  while (HostMonotonicNs() < quiet) {
    pollfd wake{door->WakeFd(), POLLIN, 0};
    ::poll(&wake, 1, 200);
    door->Service();
  }
  const long idle_before = Wakeups();
  int returns = 0;
  const std::int64_t until = HostMonotonicNs() + 5'000'000'000;
  while (HostMonotonicNs() < until) {
    pollfd wake{door->WakeFd(), POLLIN, 0};
    if (::poll(&wake, 1, static_cast<int>((until - HostMonotonicNs()) / 1'000'000) + 1) > 0) {
      ++returns;
      door->Service();
    }
  }
  std::printf(
      "resident: %ld kB before, %ld kB open, %ld kB after 50 pages, %ld kB with the crowd "
      "(%zu kept, %zu refused), %ld kB after\n",
      before, opened, loaded, crowded, kept, door->Pages().Refused(), ResidentKb());
  std::printf("idle 5 s: %d wake-ups of the door, %ld context switches\n", returns,
              Wakeups() - idle_before);
  return 0;
}
