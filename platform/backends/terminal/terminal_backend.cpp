#include "platform/backends/terminal/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/backends/terminal/terminal_signals.h"
#include "platform/devices/audio/speaker_audio.h"
#include "platform/machine/host_clock.h"
#include "platform/machine/page_text.h"

namespace kamrel::platform {

namespace {

// Bursts of tiny waits (a sweep of 1 ms delays) draw at most this often.
constexpr std::int64_t kFrameNs = 10'000'000;
// How long a terminal that does not read may hold up an end by a signal.
constexpr std::int64_t kLastBytesPatienceNs = 500'000'000;

std::int64_t RawNs() { return HostMonotonicNs(); }

termios RawMode(termios mode) {
  mode.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 0;  // reads never block: waiting is done in poll
  mode.c_cc[VTIME] = 0;
  return mode;
}

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::unique_ptr<TerminalBackend> TerminalBackend::Open(const TerminalOptions& options,
                                                       std::string& error) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios saved{};
  if (fd < 0 || tcgetattr(fd, &saved) != 0) {
    error = std::string("kamrel: kein Terminal (") + std::strerror(errno) + ")";
    if (fd >= 0) close(fd);
    return nullptr;
  }
  // A terminal that cannot move the cursor would show the escape
  // sequences as text: the program does not try.
  if (Env("TERM") == "dumb") {
    error = "kamrel: Dieses Terminal (TERM=dumb) kann das Spiel nicht darstellen.";
    close(fd);
    return nullptr;
  }
  // Writes wait in poll, beside the signal pipe, so that a terminal that
  // stops reading cannot hold off a signal.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const TerminalProfile profile =
      ProfileFromEnvironment(Env("TERM"), Env("COLORTERM"), options.Monochrome);
  std::unique_ptr<TerminalBackend> backend(new TerminalBackend(options, fd, profile));
  if (!backend->signals_->Install(fd, saved, ScreenModesOff(profile), error)) return nullptr;
  // epoll rather than poll: a terminal's readiness is not asked anew at
  // every wake-up, which is most of what waiting costs.
  backend->epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  for (const int watched : {backend->signals_->WakeFd(), fd}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = watched;
    if (backend->epoll_fd_ < 0 ||
        epoll_ctl(backend->epoll_fd_, EPOLL_CTL_ADD, watched, &event) != 0) {
      error = std::string("kamrel: ") + std::strerror(errno);
      return nullptr;
    }
  }
  backend->TakeScreen();
  return backend;
}

TerminalBackend::TerminalBackend(const TerminalOptions& options, int tty_fd,
                                 TerminalProfile profile)
    : tty_fd_(tty_fd),
      profile_(profile),
      signals_(std::make_unique<TerminalSignals>()),
      renderer_(profile),
      decoder_(options.EscTimeoutMs),
      audio_(options.Audio),
      modes_on_(ScreenModesOn(profile)),
      modes_off_(ScreenModesOff(profile)) {}

TerminalBackend::~TerminalBackend() {
  if (speaker_) speaker_->Tone(0);
  speaker_.reset();
  GiveBackScreen();
  signals_.reset();
  if (epoll_fd_ >= 0) close(epoll_fd_);
  close(tty_fd_);
}

void TerminalBackend::Attach(Platform& platform) {
  platform_ = &platform;
  // A crash must not leave the run's swap files behind.
  signals_->SetTemporaryFiles(&platform.Files().Temporaries());
}

void TerminalBackend::Detach() { signals_->SetTemporaryFiles(nullptr); }

void TerminalBackend::SetScratchDirectory(const std::string& path) {
  signals_->SetScratchDirectory(path);
}

DisplayConfig TerminalBackend::Display() const {
  return profile_.Colours == ColourDepth::Mono ? kMonochromeDisplay : DisplayConfig{};
}

// ---- The terminal ----

void TerminalBackend::TakeScreen() {
  const termios raw = RawMode(signals_->Saved());
  tcsetattr(tty_fd_, TCSANOW, &raw);
  signals_->SetTerminalTaken(true);
  screen_taken_ = true;
  Write(modes_on_);
  cols_ = rows_ = 0;  // measure anew and draw everything
  CheckSize();
}

void TerminalBackend::GiveBackScreen() {
  if (!screen_taken_) return;
  screen_taken_ = false;
  signals_->SetTerminalTaken(false);
  // The settings come back even when the terminal does not take the bytes.
  Write(modes_off_);
  signals_->RestoreSettings();
}

void TerminalBackend::Write(std::string_view bytes) {
  while (!bytes.empty() && !hung_up_) {
    const ssize_t n = write(tty_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && !output_given_up_ && WaitWritable()) continue;
    // The terminal has only part of it: draw everything anew next time.
    if (n < 0 && errno == EAGAIN) renderer_.Invalidate();
    return;
  }
}

bool TerminalBackend::WaitWritable() {
  constexpr unsigned kEnding =
      TerminalSignals::kInterrupt | TerminalSignals::kTerminate | TerminalSignals::kHangUp;
  for (;;) {
    // Ending by a signal, the terminal gets a moment to take the last bytes.
    int timeout_ms = -1;
    if (ending_signal_ != 0) {
      timeout_ms =
          static_cast<int>(std::max<std::int64_t>(0, last_bytes_by_ns_ - RawNs()) / 1'000'000);
    }
    pollfd fds[2] = {{tty_fd_, POLLOUT, 0}, {signals_->WakeFd(), POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) return false;
    if (fds[1].revents & POLLIN) pending_ |= signals_->TakePending();
    // A signal that ends the program, or breaks into it, wins over the
    // frame; until the terminal reads again, no write waits.
    if (ready == 0 || (pending_ & kEnding) || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
      output_given_up_ = true;
      return false;
    }
    if (fds[0].revents & POLLOUT) return true;
  }
}

void TerminalBackend::CheckSize() {
  winsize size{};
  if (ioctl(tty_fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80;
    size.ws_row = 25;
  }
  const int cols = size.ws_col, rows = size.ws_row;
  if (cols == cols_ && rows == rows_) return;
  cols_ = cols;
  rows_ = rows;
  renderer_.Resize(cols, rows);
  const DisplayConfig display = Display();
  const bool small = cols < display.Cols || rows < display.Rows;
  if (small) {
    // No-break spaces keep each size on one line.
    const std::string need = "KAMREL braucht " + std::to_string(display.Cols) + "\u00A0×\u00A0" +
                             std::to_string(display.Rows) + " Zeichen,";
    const std::string have =
        "jetzt sind es " + std::to_string(cols) + "\u00A0×\u00A0" + std::to_string(rows) + ".";
    const std::string_view lines[] = {"Das Terminal ist zu klein.", need, have};
    Write(renderer_.RenderNotice(lines));
    if (!too_small_) {
      too_small_ = true;
      PauseClock();
    }
    return;
  }
  if (too_small_) {
    too_small_ = false;
    ResumeClock();
  }
  dirty_ = true;
  if (platform_ != nullptr) Flush(RawNs());
}

// ---- Time ----

void TerminalBackend::PauseClock() {
  if (pauses_++ > 0) return;
  paused_since_ns_ = RawNs();
  if (speaker_) speaker_->Tone(0);
}

void TerminalBackend::ResumeClock() {
  if (--pauses_ > 0) return;
  paused_total_ns_ += RawNs() - paused_since_ns_;
  if (hz_ != 0 && speaker_) speaker_->Tone(hz_);
}

std::int64_t TerminalBackend::NowNs() {
  const std::int64_t raw = pauses_ > 0 ? paused_since_ns_ : RawNs();
  return raw - paused_total_ns_;
}

CivilTime TerminalBackend::LocalTime(std::int64_t now_ns) {
  return HostLocalTime(NowNs() - now_ns);
}

// ---- Waiting and input ----

bool TerminalBackend::Look(std::int64_t until_raw_ns) {
  if (pending_ != 0) until_raw_ns = 0;  // taken while a write waited
  timespec timeout{};
  timespec* limit = nullptr;
  if (until_raw_ns != Platform::kNever) {
    const std::int64_t ns = std::max<std::int64_t>(0, until_raw_ns - RawNs());
    timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    limit = &timeout;
  }
  epoll_event ready[3];
  int n = epoll_pwait2(epoll_fd_, ready, 3, limit, nullptr);
  if (n < 0 && errno == ENOSYS) {  // a kernel before 5.11: milliseconds, rounded up
    const int ms =
        limit == nullptr
            ? -1
            : static_cast<int>((timeout.tv_sec * 1'000'000'000 + timeout.tv_nsec + 999'999) /
                               1'000'000);
    n = epoll_wait(epoll_fd_, ready, 3, ms);
  }
  looked_ns_ = RawNs();
  for (int i = 0; i < n; ++i) {
    if (ready[i].data.fd == watched_fd_) {
      watched_ready_ = true;
    } else if (ready[i].data.fd == signals_->WakeFd()) {
      pending_ |= signals_->TakePending();
    } else if (!hung_up_) {
      ReadInput(ready[i].events);
    }
  }
  return n > 0;
}

bool TerminalBackend::Service(bool look) {
  if (look) Look(0);
  // Keys first: those typed while the terminal was too small stay
  // untaken, even when the resize that ends it came in the same moment.
  bool delivered = false;
  if (decoder_.Deadline() != KeyDecoder::kNever) {  // input waits: worth a look at the clock
    while (const auto event = decoder_.Next(RawNs())) delivered |= Deliver(*event);
  }
  if (pending_ != 0) delivered |= HandleSignals(std::exchange(pending_, 0));
  if (!too_small_ && held_break_) {
    held_break_ = false;
    platform_->Deliver(MachineInput::Break());
    delivered = true;
  }
  return delivered;
}

bool TerminalBackend::HandleSignals(unsigned pending) {
  if (pending & TerminalSignals::kContinue) {
    // Continued after a stop we did not make ourselves: the shell may have
    // changed the modes meanwhile, and the missed timer ticks do not count.
    if (!resumed_ && screen_taken_) {
      TakeScreen();
      if (platform_ != nullptr) platform_->ResyncTimer();
    }
    resumed_ = false;
  }
  if (pending & TerminalSignals::kResize) CheckSize();
  if (pending & TerminalSignals::kStop) Suspend();
  if (pending & TerminalSignals::kTerminate) EndProgram(SIGTERM);
  if (pending & TerminalSignals::kHangUp) EndProgram(SIGHUP);
  if (pending & TerminalSignals::kInterrupt) return Deliver(MachineInput::Break());
  return false;
}

void TerminalBackend::ReadInput(std::uint32_t events) {
  if (events & EPOLLIN) {
    char buffer[4096];
    const ssize_t n = read(tty_fd_, buffer, sizeof(buffer));
    if (n > 0) {
      decoder_.Feed({buffer, static_cast<std::size_t>(n)}, RawNs());
      return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  } else if (!(events & (EPOLLHUP | EPOLLERR))) {
    return;
  }
  // The terminal is gone: end as on a hang-up signal.
  hung_up_ = true;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, tty_fd_, nullptr);
  EndProgram(SIGHUP);
}

bool TerminalBackend::Deliver(MachineInput input) {
  if (input == kSuspendKey) {
    Suspend();
    return false;
  }
  // While the terminal is too small the program stands still; a break
  // waits for it, the rest is not taken.
  if (too_small_) {
    if (input.What == MachineInput::Kind::Break) held_break_ = true;
    return false;
  }
  if (input.What == MachineInput::Kind::MouseMove) {
    input.Col = static_cast<std::int16_t>(input.Col - renderer_.PageLeft());
    input.Row = static_cast<std::int16_t>(input.Row - renderer_.PageTop());
  }
  platform_->Deliver(input);
  return true;
}

void TerminalBackend::Suspend() {
  if (!screen_taken_) return;
  PauseClock();
  GiveBackScreen();
  signals_->StopProcess();
  resumed_ = true;
  TakeScreen();
  ResumeClock();
}

void TerminalBackend::EndProgram(int signal) {
  // A second signal while the exit procedures run changes nothing.
  if (ending_signal_ != 0 || platform_ == nullptr) return;
  ending_signal_ = signal;
  last_bytes_by_ns_ = RawNs() + kLastBytesPatienceNs;
  platform_->DeliverEndRequest();
}

void TerminalBackend::Flush(std::int64_t raw_ns) {
  if (!screen_taken_ || too_small_ || platform_ == nullptr) return;
  if (output_given_up_) {
    pollfd out = {tty_fd_, POLLOUT, 0};
    if (poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) && ending_signal_ == 0) {
      output_given_up_ = false;
    }
  }
  blink_shown_ = BlinkShown(raw_ns);
  const std::string& bytes = renderer_.Render(platform_->Frame(), blink_shown_);
  dirty_ = false;
  if (bytes.empty()) return;
  Write(bytes);
  next_frame_ns_ = raw_ns + kFrameNs;
  // Only now, off the way to the first frame: loading SDL2 takes longer
  // than all the rest of the start.
  if (!speaker_) Speaker();
}

bool TerminalBackend::BlinkShown(std::int64_t raw_ns) const {
  return raw_ns / TerminalRenderer::kBlinkHalfPeriodNs % 2 == 0;
}

void TerminalBackend::Wait(std::int64_t deadline_ns, bool /*timed*/) {
  // The layer that watches a descriptor has read it before it waits; epoll
  // tells anew of what came since.
  watched_ready_ = false;
  // One blocking wait per wake-up; what it found is taken in at once.
  for (;;) {
    if (Service(false)) return;
    const std::int64_t raw = RawNs();
    std::int64_t wake = decoder_.Deadline();
    if (!too_small_) {
      const bool blink_due = renderer_.Blinking() && BlinkShown(raw) != blink_shown_;
      if ((dirty_ && raw >= next_frame_ns_) || blink_due) Flush(raw);
      const std::int64_t now = NowNs();
      if (now >= deadline_ns) return;
      if (deadline_ns != Platform::kNever) wake = std::min(wake, raw + (deadline_ns - now));
      if (dirty_) wake = std::min(wake, next_frame_ns_);
      if (renderer_.Blinking()) {
        const std::int64_t half = TerminalRenderer::kBlinkHalfPeriodNs;
        wake = std::min(wake, (raw / half + 1) * half);
      }
    }
    Look(wake);
    if (std::exchange(watched_ready_, false)) return;
  }
}

bool TerminalBackend::WakeOnReadable(int fd) {
  if (watched_fd_ >= 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, watched_fd_, nullptr);
  watched_fd_ = -1;
  if (fd < 0) return true;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) return false;
  watched_fd_ = fd;
  return true;
}

void TerminalBackend::Poll() {
  // Straight after a wait the terminal was just looked at: a program that
  // checks for keys right after waking costs no system call.
  const std::int64_t raw = RawNs();
  Service(raw - looked_ns_ >= kLookAgainNs);
  if (dirty_ && raw >= next_frame_ns_) Flush(raw);
}

void TerminalBackend::Present(const ScreenFrame&) {
  // The page is read back through the platform when it is drawn, so that a
  // frame held back by the frame cap is the page as it is then.
  dirty_ = true;
  const std::int64_t raw = RawNs();
  if (raw >= next_frame_ns_) Flush(raw);
}

SpeakerAudio& TerminalBackend::Speaker() const {
  if (!speaker_) {
    speaker_ = OpenSpeaker(audio_, true);
    // A tone asked for before the first frame sounds from now.
    if (hz_ != 0 && pauses_ == 0) speaker_->Tone(hz_);
  }
  return *speaker_;
}

bool TerminalBackend::SpeakerAudible() const { return Speaker().Audible(); }

void TerminalBackend::Tone(std::uint16_t hz) {
  hz_ = hz;
  if (speaker_ && pauses_ == 0) speaker_->Tone(hz);
}

void TerminalBackend::Ending(const ScreenFrame& last_page, int) {
  if (ended_) return;
  ended_ = true;
  if (speaker_) speaker_->Tone(0);
  GiveBackScreen();
  Write(PageText(last_page));
}

}  // namespace kamrel::platform
