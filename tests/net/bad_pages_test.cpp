// Clients of the host's page door that do not play by the rules, against
// the real host in a real terminal: junk for HTTP, a head too large, a
// thousand connections left idle, WebSockets that send before the code or
// forge a frame. The host answers each, keeps its memory, and lets the
// real guest in after them, whichever way it comes; whoever waits the
// other way hears that the game is taken.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/command_line.h"
#include "platform/backends/lockstep/enet_guest.h"
#include "platform/backends/lockstep/meeting.h"
#include "platform/backends/lockstep/websocket.h"
#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform::net {
namespace {

using platform::testing::ReadFile;
using platform::testing::RunShell;
using platform::testing::ScratchDirectory;
using platform::testing::TmuxSession;
using platform::testing::WaitUntil;
using namespace std::chrono_literals;

const std::string kGame = KAMREL_GAME_BINARY;

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// One TCP client of the door, from 127.0.0.`from`, not blocking.
class Client {
 public:
  // `wait`: until the connection is made, up to five seconds.
  Client(std::uint16_t port, int from, bool wait = true)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(0x7F000000 | from);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&own), sizeof(own));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    pollfd writable{fd_, POLLOUT, 0};
    if (wait) ::poll(&writable, 1, 5000);
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void Send(const std::string& bytes) const {
    ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // What comes within `wait`; `closed` once the host has ended the connection.
  std::string Read(std::chrono::milliseconds wait, bool* closed = nullptr) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      char bytes[65536];
      const ssize_t n = ::recv(fd_, bytes, sizeof(bytes), 0);
      if (n > 0) {
        got.append(bytes, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (n < 0 && errno != EAGAIN)) {
        if (closed) *closed = true;
        return got;
      }
      if (std::chrono::steady_clock::now() >= until) return got;
      pollfd readable{fd_, POLLIN, 0};
      ::poll(&readable, 1, 20);
    }
  }
  // The whole answer, up to the host's end of the connection.
  std::string Answer() {
    bool closed = false;
    std::string got;
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (!closed && std::chrono::steady_clock::now() < until) got += Read(100ms, &closed);
    return got;
  }

  // ---- As a page's WebSocket ----
  bool Upgrade(std::uint16_t port) {
    Send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (buffer_.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
      buffer_ += Read(50ms);
    }
    const std::size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const bool upgraded = buffer_.starts_with("HTTP/1.1 101 ");
    buffer_.erase(0, end + 4);
    return upgraded;
  }
  void SendFrame(WsOpcode opcode, const std::string& payload) {
    Send(EncodeWsFrame(opcode, payload, 0x12345678));
  }
  // The next binary or close frame, the keep-alives answered as a browser
  // does; nothing within `wait`.
  std::optional<std::pair<WsOpcode, std::string>> Frame(std::chrono::milliseconds wait = 5s) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (buffer_.size() >= 2) {
        std::size_t length = static_cast<std::uint8_t>(buffer_[1]) & 0x7F, head = 2;
        if (length == 126 && buffer_.size() >= 4) {
          length =
              static_cast<std::uint8_t>(buffer_[2]) << 8 | static_cast<std::uint8_t>(buffer_[3]);
          head = 4;
        }
        if (length < 126 || head == 4) {
          if (buffer_.size() >= head + length) {
            const auto opcode = static_cast<WsOpcode>(buffer_[0] & 0x0F);
            std::string payload = buffer_.substr(head, length);
            buffer_.erase(0, head + length);
            if (opcode == WsOpcode::Ping) {
              SendFrame(WsOpcode::Pong, payload);
              continue;
            }
            return std::make_pair(opcode, payload);
          }
        }
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      bool closed = false;
      buffer_ += Read(20ms, &closed);
      if (closed && buffer_.empty()) return std::nullopt;
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// The refusal among a socket's frames up to its close.
std::optional<Refusal::Reason> RefusalOn(Client& client) {
  std::optional<Refusal::Reason> why;
  while (const auto frame = client.Frame()) {
    if (frame->first == WsOpcode::Close) return why;
    std::string error;
    const std::optional<Frame> clear = DecodeFrame(Span(frame->second), error);
    if (!clear || clear->Sealed) continue;
    const std::optional<Message> message = DecodeMessage(clear->Body, error);
    if (const auto* refusal = message ? std::get_if<Refusal>(&*message) : nullptr) {
      why = refusal->Why;
    }
  }
  return why;
}

class BadPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
    // The page the host serves, where it looks for it beside the program.
    std::filesystem::create_directories(dir.File("bin"));
    std::filesystem::create_directories(dir.File("share/kamrel/web"));
    std::filesystem::copy_file(kGame, dir.File("bin/kamrel"));
    std::filesystem::copy_file(KAMREL_SOURCE_DATA "/FILEIO.ERR",
                               dir.File("share/kamrel/FILEIO.ERR"));
    std::ofstream(dir.File("share/kamrel/web/kamrel.html"))
        << "<!doctype html><title>KAMREL</title>" << std::string(300'000, 'k');
    // (without the sanitizer's quarantine, freed memory counts as freed)
    host.emplace(80, 25,
                 "cd " + dir.Path() +
                     " && ASAN_OPTIONS=quarantine_size_mb=0:$ASAN_OPTIONS TERM=xterm-256color " +
                     "bin/kamrel --host " + std::to_string(port) +
                     " 2>err; echo $? > code; sleep 60");
    ASSERT_TRUE(host->WaitFor("Weiter mit Tastendruck"));
    host->SendKeys({"Enter"});
    ASSERT_TRUE(host->WaitFor("und gibt diesen Code ein:"));
    pid = RunShell("pgrep -P " + host->Format("#{pane_pid}"));
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  }
  std::string Code() const {
    const std::string shown = host->Capture();
    const std::size_t line = shown.find('\n', shown.find("Code ein:")) + 1;
    std::string digits;
    for (std::size_t i = line; i < shown.size() && shown[i] != '\n'; ++i) {
      if (shown[i] >= '0' && shown[i] <= '9') digits += shown[i];
    }
    return digits.substr(0, JoinCode::kDigits);
  }
  // The host's resident memory, in KiB.
  long ResidentKb() const {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
  }

  ScratchDirectory dir;
  const std::uint16_t port = static_cast<std::uint16_t>(20'000 + (getpid() + 11) % 30'000);
  std::optional<TmuxSession> host;
  std::string pid;
  const ProgramIdentity us{std::string(game::ProgramVersion()), std::string(game::BuildId())};
};

TEST_F(BadPages, TheHostAnswersEachBadClientKeepsItsMemoryAndLetsTheGuestIn) {
  // Once, so that what is made once is there.
  const auto page = [&](int from) {
    Client client(port, from);
    client.Send("GET / HTTP/1.1\r\n\r\n");
    return client.Answer();
  };
  ASSERT_TRUE(page(2).starts_with("HTTP/1.1 200 OK\r\n"));
  const struct {
    std::string Request;
    std::string Status;
  } junk[] = {
      {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET / HTTP/1.1\r\nCookie: " + std::string(9000, 'c') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"GET /../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n"},
  };
  // A thousand connections from 250 addresses, left idle: a few are kept,
  // the rest told at once that there are too many, and the kept ones let
  // go after their patience. The page is served again then.
  const auto crowd = [&] {
    int from = 3;
    for (const auto& c : junk) {
      Client client(port, from++);
      client.Send(c.Request);
      EXPECT_TRUE(client.Answer().starts_with(c.Status)) << c.Status;
    }
    std::vector<std::unique_ptr<Client>> clients;
    // (fifty at a time: the kernel keeps a few dozen waiting to be taken
    // in, and what it drops comes again only a second or more later)
    for (int i = 0; i < 1000; ++i) {
      clients.push_back(std::make_unique<Client>(port, 10 + i % 250, false));
      if (i % 50 == 49) std::this_thread::sleep_for(20ms);
    }
    std::vector<std::string> said(clients.size());
    std::vector<bool> closed(clients.size(), false);
    const auto answered = [&] {
      int told = 0, gone = 0;
      for (std::size_t i = 0; i < clients.size(); ++i) {
        bool ended = false;
        if (!closed[i]) said[i] += clients[i]->Read(0ms, &ended);
        closed[i] = closed[i] || ended;
        told += said[i].starts_with("HTTP/1.1 503 ");
        gone += closed[i];
      }
      return std::make_pair(told, gone);
    };
    // The host keeps sixteen at most and tells the rest at once; those are
    // let go after their patience, all without a word from them.
    EXPECT_TRUE(WaitUntil([&] { return answered().first >= 1000 - 16; }, 30s))
        << answered().first << " told";
    EXPECT_TRUE(WaitUntil([&] { return answered().second == 1000; }, 20s))
        << answered().second << " closed";
    EXPECT_TRUE(page(5).starts_with("HTTP/1.1 200 OK\r\n"));
  };
  // The first crowd finds what the allocator has not yet touched; the
  // second only what stays.
  crowd();
  const long before = ResidentKb();
  ASSERT_GT(before, 0);
  crowd();

  // WebSockets: before the code, what proves nothing is dropped; a frame
  // sealed in the host's name with the key is turned away.
  {
    Client early(port, 6);
    ASSERT_TRUE(early.Upgrade(port));
    ASSERT_TRUE(early.Frame());
    early.SendFrame(WsOpcode::Binary, ClearFrameHead() + EncodeMessage(Ready{}));
    early.SendFrame(WsOpcode::Binary, "GET / HTTP/1.1");
    early.SendFrame(WsOpcode::Text, "hallo");
    early.SendFrame(WsOpcode::Binary, GuestMeeting::TypingFrame().Bytes);
    EXPECT_TRUE(host->WaitFor("Ein Gast ist da und gibt den Code ein."));
    EXPECT_FALSE(host->Shows("Abgewiesen"));
  }
  {
    Client forger(port, 7);
    ASSERT_TRUE(forger.Upgrade(port));
    const auto greeting = forger.Frame();
    ASSERT_TRUE(greeting);
    std::string error;
    const Hello hello =
        std::get<Hello>(*DecodeMessage(DecodeFrame(Span(greeting->second), error)->Body, error));
    SessionKey code_key;
    ASSERT_TRUE(DeriveKey(*JoinCode::Parse(Code()), hello.CodeSalt, code_key));
    Sealer sealer(ConnectionKey(code_key, hello.Connection), 0);
    forger.SendFrame(WsOpcode::Binary,
                     sealer.Seal(kOrderedChannel,
                                 EncodeMessage(Join{.Version = us.Version, .Build = us.Build})));
    EXPECT_TRUE(host->WaitFor("Abgewiesen: eine gefälschte Nachricht"));
  }
  const long after = ResidentKb();
  EXPECT_LT(after - before, 512) << before << " KiB before, " << after << " KiB after";

  // The real guest, over UDP: let in; a page at the door hears that the
  // game is taken.
  Client waiting(port, 8);
  ASSERT_TRUE(waiting.Upgrade(port));
  ASSERT_TRUE(waiting.Frame());
  waiting.SendFrame(WsOpcode::Binary, GuestMeeting::TypingFrame().Bytes);
  std::string error;
  std::unique_ptr<EnetGuest> guest = EnetGuest::Connect("127.0.0.1", port, us, error);
  ASSERT_TRUE(guest) << error;
  EXPECT_EQ(guest->TryCode(*JoinCode::Parse(Code()), error), EnetGuest::Answer::Welcome) << error;
  EXPECT_EQ(RefusalOn(waiting), Refusal::Reason::Taken);
  EXPECT_TRUE(host->WaitFor("Ihre Spielstärke", 10s));
  EXPECT_EQ(ReadFile(dir.File("err")), "");
}

}  // namespace
}  // namespace kamrel::platform::net
