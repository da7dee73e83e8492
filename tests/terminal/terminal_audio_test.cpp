#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::ReadFile;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

// A sound server that takes connections and never answers: opening the
// sound device waits on it until it closes.
class SilentSoundServer {
 public:
  explicit SilentSoundServer(std::string path) : path_(std::move(path)) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd_, 8) != 0) {
      Close();
    }
  }
  ~SilentSoundServer() { Close(); }
  bool Listening() const { return fd_ >= 0; }
  void Close() {
    if (fd_ < 0) return;
    close(fd_);  // the connections waiting are reset
    unlink(path_.c_str());
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// The lengths of the runs of one sign in the samples from `from` to `to`.
double MeanHalfPeriod(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  std::vector<int> runs;
  int run = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    ++run;
    if ((samples[i] > 0) != (samples[i - 1] > 0)) {
      runs.push_back(run);
      run = 0;
    }
  }
  if (runs.size() < 3) return 0;
  // The first and the last run may be cut by the window.
  return std::accumulate(runs.begin() + 1, runs.end() - 1, 0.0) /
         static_cast<double>(runs.size() - 2);
}

// The first frame does not wait for the sound device: with a sound server
// that holds the device up, the page shows and tones are asked for; once
// the device is open (on the disk driver, which writes the samples to a
// file), those tones are heard late, whole and in their order.
TEST(TerminalAudio, TheFirstFrameDoesNotWaitForTheSoundDevice) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  const ScratchDirectory dir;
  SilentSoundServer server(dir.File("server"));
  ASSERT_TRUE(server.Listening());
  const std::string log = dir.File("log"), raw = dir.File("sound.raw");
  TmuxSession tmux(80, 25,
                   "env TERM=xterm-256color SDL_AUDIODRIVER=pulseaudio,disk PULSE_SERVER=unix:" +
                       dir.File("server") + " SDL_DISKAUDIOFILE=" + raw + " " +
                       KAMREL_TERMINAL_DRIVER + " --audio tones " + log);
  EXPECT_TRUE(tmux.WaitFor("Töne")) << tmux.Capture();
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log) == "played\n"; })) << ReadFile(log);
  server.Close();
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("audible") != std::string::npos; }));
  if (ReadFile(log) == "played\naudible 0\n") GTEST_SKIP() << "SDL opens no sound device here";
  ASSERT_EQ(ReadFile(log), "played\naudible 1\n");

  constexpr std::size_t kRate = 48'000, kMs = kRate / 1000;
  std::vector<std::int16_t> samples;
  std::size_t first = 0, last = 0;
  // Until the tones have ended, with some silence after them.
  ASSERT_TRUE(WaitUntil([&] {
    const std::string bytes = ReadFile(raw);
    if (bytes.size() < 2) return false;
    samples.assign(bytes.size() / 2, 0);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    const auto sounding = [](std::int16_t s) { return s != 0; };
    const auto begin = std::find_if(samples.begin(), samples.end(), sounding);
    if (begin == samples.end()) return false;
    first = static_cast<std::size_t>(begin - samples.begin());
    last = samples.size() - 1 -
           static_cast<std::size_t>(std::find_if(samples.rbegin(), samples.rend(), sounding) -
                                    samples.rbegin());
    return samples.size() > last + 100 * kMs;
  })) << samples.size()
      << " samples";
  // Both tones, whole: 300 ms asked for, a little more when the program's
  // delays ran long.
  EXPECT_GE(last - first, 295 * kMs);
  EXPECT_LE(last - first, 600 * kMs);
  // 440 Hz first, 880 Hz last: half periods of 54.5 and 27.3 samples.
  EXPECT_NEAR(MeanHalfPeriod(samples, first, first + 100 * kMs), 54.5, 1.0);
  EXPECT_NEAR(MeanHalfPeriod(samples, last - 100 * kMs, last), 27.3, 1.0);
  tmux.SendKeys({"q"});
}

}  // namespace
}  // namespace kamrel::platform
