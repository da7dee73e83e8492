/*
 * Carries a guest's or a watcher's side of a session over the browser's own WebSocket. The
 * JavaScript handlers queue incoming messages under an integer handle, and the C++ side takes them
 * from there, sleeping through the caller's Waiter while the queue is empty. For a guest the order
 * is fixed: Connect opens the socket and takes the greeting, TryCode exchanges frames until the
 * meeting decides, and after a Welcome Send and Receive pass messages through the sealed link. A
 * watcher gets the bare frames without that meeting.
 */
#include "platform/backends/lockstep/page_guest.h"

#include <emscripten.h>

#include <vector>

#include "platform/machine/host_clock.h"

namespace kamrel::platform::net {

namespace {

// Connect spends this limit twice, on the opening and then on the greeting, so a host that stays
// silent can hold it for about ten seconds.
constexpr std::int64_t kConnectNs = 5'000'000'000;
// Covers the whole exchange after one code, however many frames it takes.
constexpr std::int64_t kAnswerNs = 20'000'000'000;

// The socket's states, as kamrel_socket_state reports them.
enum SocketState : int { kConnecting = 0, kOpen = 1, kClosed = 2 };

// clang-format off
// The page's sockets, by handle: the browser's WebSocket, the binary
// messages come and not yet taken, and its state. Each event ends the
// program's wait under way (Module.kamrel.nudge, page.js).
EM_JS(int, kamrel_socket_open, (const char* url), {
  const sockets = Module.kamrelSockets || (Module.kamrelSockets = {next: 1});
  const id = sockets.next++;
  const entry = {queue: [], state: 0, opened: false, socket: null};
  sockets[id] = entry;
  const nudge = () => { if (Module.kamrel && Module.kamrel.nudge) Module.kamrel.nudge(); };
  try {
    entry.socket = new WebSocket(UTF8ToString(url));
  } catch (e) {
    // The browser throws for a URL it will not open. The entry then stays closed and was never
    // opened, so the callers' wait loops end at once and report that no host is there.
    entry.state = 2;
    return id;
  }
  entry.socket.binaryType = "arraybuffer";
  entry.socket.onopen = () => { entry.state = 1; entry.opened = true; nudge(); };
  entry.socket.onmessage = (e) => {
    // Text is no frame of the program's: the link refuses what it reads.
    entry.queue.push(e.data instanceof ArrayBuffer ? new Uint8Array(e.data) : new Uint8Array(0));
    nudge();
  };
  entry.socket.onclose = () => { entry.state = 2; nudge(); };
  return id;
});
// The handle must not have been forgotten yet: the lookup has no fallback for a deleted entry. The
// other functions that take a handle rely on the same, except the one that deletes it.
EM_JS(int, kamrel_socket_state, (int id), { return Module.kamrelSockets[id].state; });
// Whether it was ever open: a host may close it as soon as it has said why.
EM_JS(int, kamrel_socket_opened, (int id), { return Module.kamrelSockets[id].opened ? 1 : 0; });
// The size of the next message, -1 for none.
EM_JS(int, kamrel_socket_next, (int id), {
  const queue = Module.kamrelSockets[id].queue;
  return queue.length ? queue[0].length : -1;
});
// Copies without a length check, so the queue must hold a message and `out` must have room for the
// size kamrel_socket_next has just reported.
EM_JS(void, kamrel_socket_take, (int id, std::uint8_t* out), {
  HEAPU8.set(Module.kamrelSockets[id].queue.shift(), out);
});
// Outside the open state the bytes are dropped without a word to the caller. The slice gives the
// browser its own copy, so the program may reuse its memory at once.
EM_JS(void, kamrel_socket_send, (int id, const std::uint8_t* bytes, int size), {
  const entry = Module.kamrelSockets[id];
  if (entry.state === 1) entry.socket.send(HEAPU8.slice(bytes, bytes + size));
});
// Messages not yet taken are lost here. The state turns to closed later, when the browser's close
// event comes.
EM_JS(void, kamrel_socket_close, (int id), {
  const entry = Module.kamrelSockets[id];
  if (entry.socket && entry.state !== 2) entry.socket.close(1000);
  entry.queue = [];
});
// The event handlers hold the entry itself, so a close event that comes later does not look in the
// table. Handles count upwards and are not used again.
EM_JS(void, kamrel_socket_forget, (int id), { delete Module.kamrelSockets[id]; });
// Returns the full length of the URL even where `size` cut the copy short, so that the caller can
// tell; 0 means that the page has no host to join.
EM_JS(int, kamrel_page_socket, (char* out, int size), {
  // The host marks the page it serves (page_door.cpp).
  if (!document.querySelector('meta[name="kamrel-host"]')) return 0;
  if (location.protocol !== "http:" && location.protocol !== "https:") return 0;
  const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/";
  stringToUTF8(url, out, size);
  return lengthBytesUTF8(url);
});
// clang-format on

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  // A view that owns nothing: the string must outlive its use.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string PageHostSocket() {
  char url[512];
  const int size = kamrel_page_socket(url, sizeof(url));
  // The terminating zero needs a place too, so 511 bytes is the longest URL accepted; a longer one
  // was cut and gives "" instead of a wrong address.
  return size > 0 && size < static_cast<int>(sizeof(url)) ? std::string(url, size) : "";
}

std::unique_ptr<PageGuest> PageGuest::Connect(const std::string& url, ProgramIdentity identity,
                                              Waiter wait, std::string& error) {
  // The host as the player knows it: its address and port.
  std::string where = url.substr(url.find("//") == std::string::npos ? 0 : url.find("//") + 2);
  if (!where.empty() && where.back() == '/') where.pop_back();
  // Owned from the start, so that every early return below closes the socket and deletes its
  // entry.
  std::unique_ptr<PageGuest> guest(
      new PageGuest(kamrel_socket_open(url.c_str()), std::move(identity), std::move(wait)));
  const std::int64_t until = HostMonotonicNs() + kConnectNs;
  // The wait may end early for an event of another kind, so state and clock are looked at again
  // after it.
  while (kamrel_socket_state(guest->socket_) == kConnecting && HostMonotonicNs() < until) {
    guest->wait_(guest->socket_, until - HostMonotonicNs());
  }
  // Asks whether it was ever open, not whether it still is: a host that sends its word and closes
  // at once leaves that message in the queue, and it is still to be read.
  if (!kamrel_socket_opened(guest->socket_)) {
    error = "auf " + where + " wartet kein Gastgeber";
    return nullptr;
  }
  if (!guest->Await(kConnectNs)) {
    error = "der Gastgeber auf " + where + " grüßt nicht";
    return nullptr;
  }
  // Await has just seen a message, so Take has one to give. Its string lives until the end of this
  // condition, long enough for the view on it.
  if (!guest->meeting_.Greeted(BytesOf(*guest->Take()), where, error)) return nullptr;
  guest->SendFrame(GuestMeeting::TypingFrame());
  return guest;
}

PageGuest::PageGuest(int socket, ProgramIdentity identity, Waiter wait)
    : socket_(socket), meeting_(std::move(identity)), wait_(std::move(wait)) {}

PageGuest::~PageGuest() {
  // Must come before the entry is deleted, since closing looks the entry up.
  Close();
  kamrel_socket_forget(socket_);
}

std::optional<std::string> PageGuest::Take() {
  const int size = kamrel_socket_next(socket_);
  // Size 0 is a message too, such as a text message queued as empty bytes; -1 alone means none.
  if (size < 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  kamrel_socket_take(socket_, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

// Looks at the queue before the state, so what came ahead of a close is still delivered. With `ns`
// at zero or below it is a single look without waiting.
bool PageGuest::Await(std::int64_t ns) {
  const std::int64_t until = HostMonotonicNs() + ns;
  while (kamrel_socket_next(socket_) < 0) {
    if (kamrel_socket_state(socket_) == kClosed || HostMonotonicNs() >= until) return false;
    wait_(socket_, until - HostMonotonicNs());
  }
  return true;
}

void PageGuest::SendFrame(const OutFrame& frame) {
  kamrel_socket_send(socket_, reinterpret_cast<const std::uint8_t*>(frame.Bytes.data()),
                     static_cast<int>(frame.Bytes.size()));
}

// Returns a reference, hence the static empty string for the time before the Welcome, when the
// link is not asked.
const std::string& PageGuest::Failure() const {
  static const std::string none;
  return welcome_ ? meeting_.Link().Failure() : none;
}

bool PageGuest::Lost() const { return kamrel_socket_state(socket_) == kClosed; }

PageGuest::Answer PageGuest::TryCode(const JoinCode& code, std::string& error) {
  OutFrame join;
  if (!meeting_.Try(code, join, error)) return Answer::Refused;
  SendFrame(join);
  // Counted once the join frame is sent, so the time spent in Try does not shorten the host's time
  // to answer.
  const std::int64_t until = HostMonotonicNs() + kAnswerNs;
  while (Await(until - HostMonotonicNs())) {
    std::vector<OutFrame> out;
    const Answer answer = meeting_.Take(BytesOf(*Take()), true, out, error);
    // Sent before the answer is acted on, so frames that go with a final answer still leave.
    for (const OutFrame& frame : out) SendFrame(frame);
    // Opens Send, Receive, Failure and Dropped to the link.
    if (answer == Answer::Welcome) welcome_ = true;
    if (answer != Answer::Pending) return answer;
  }
  // Await fails alike for a closed socket and for a deadline passed; the state tells which message
  // fits.
  error = kamrel_socket_state(socket_) == kClosed ? "der Gastgeber hat die Verbindung beendet"
                                                  : "der Gastgeber antwortet nicht";
  return Answer::Refused;
}

void PageGuest::Send(const Message& message) {
  if (!welcome_ || closed_) return;
  SendFrame(meeting_.Link().Seal(message));
}

std::optional<Message> PageGuest::Receive() {
  if (!welcome_) return std::nullopt;
  SealedLink& link = meeting_.Link();
  // Messages the link already holds go first, before another frame is taken from the socket.
  std::optional<Message> message = link.Next();
  // A frame need not yield a message, so this goes on until one comes out, the queue is empty or
  // the link has failed.
  while (!message && link.Failure().empty()) {
    const std::optional<std::string> frame = Take();
    if (!frame) break;
    link.Take(BytesOf(*frame));
    message = link.Next();
  }
  return message;
}

void PageGuest::Close() {
  if (closed_) return;
  // Set once: Send stops here, and the destructor may call Close again after the owner has.
  closed_ = true;
  kamrel_socket_close(socket_);
}

namespace {

class PageWatch final : public FrameWay {
 public:
  PageWatch(int socket, PageGuest::Waiter wait) : socket_(socket), wait_(std::move(wait)) {}
  ~PageWatch() override {
    Close();
    kamrel_socket_forget(socket_);
  }
  void Send(const std::string& frame) override {
    kamrel_socket_send(socket_, reinterpret_cast<const std::uint8_t*>(frame.data()),
                       static_cast<int>(frame.size()));
  }
  std::optional<std::string> Take() override {
    const int size = kamrel_socket_next(socket_);
    if (size < 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    kamrel_socket_take(socket_, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
  }
  // Waits at most once and may return early with nothing, unlike PageGuest::Await; the caller has
  // to look again.
  void Await(std::int64_t ns) override {
    if (kamrel_socket_next(socket_) < 0 && !Closed()) wait_(socket_, ns);
  }
  bool Closed() const override { return kamrel_socket_state(socket_) == kClosed; }
  int WakeFd() const override { return socket_; }
  void Close() override { kamrel_socket_close(socket_); }

 private:
  int socket_;
  PageGuest::Waiter wait_;
};

}  // namespace

std::unique_ptr<FrameWay> OpenPageWatch(const std::string& url, PageGuest::Waiter wait,
                                        std::string& error) {
  auto way = std::make_unique<PageWatch>(kamrel_socket_open(url.c_str()), std::move(wait));
  const std::int64_t until = HostMonotonicNs() + kConnectNs;
  while (kamrel_socket_state(way->WakeFd()) == kConnecting && HostMonotonicNs() < until) {
    way->Await(until - HostMonotonicNs());
  }
  // As in Connect, a socket that opened and has closed since still counts, and its queued frames
  // can be taken. On failure `way` cleans up the socket.
  if (!kamrel_socket_opened(way->WakeFd())) {
    error = "kein Gastgeber antwortet";
    return nullptr;
  }
  return way;
}

}  // namespace kamrel::platform::net
