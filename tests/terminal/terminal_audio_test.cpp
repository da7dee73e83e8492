#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/missing_part.h"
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

// What the disk driver has written so far: the samples the device got.
std::vector<std::int16_t> Recorded(const std::string& file) {
  const std::string bytes = ReadFile(file);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Where the samples sound: [first, last] of each stretch, apart where more
// than `gap` silent samples part them.
std::vector<std::pair<std::size_t, std::size_t>> Sounding(const std::vector<std::int16_t>& samples,
                                                          std::size_t gap) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    if (runs.empty() || i - runs.back().second > gap) {
      runs.push_back({i, i});
    } else {
      runs.back().second = i;
    }
  }
  return runs;
}

// How closely a sound's samples keep the time the program held it: the
// speaker's rendering follows the device within two of its periods of 256
// samples, and a change lands within one more.
constexpr double kHeldWithin = 3 * 256;

// The first frame does not wait for the sound device: with a sound server
// that holds the device up, the page shows and tones are asked for; once
// the device is open (on the disk driver, which writes the samples to a
// file), those tones are heard late, whole and in their order.
TEST(TerminalAudio, TheFirstFrameDoesNotWaitForTheSoundDevice) {
  if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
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
  if (ReadFile(log) == "played\naudible 0\n")
    KAMREL_MISSING_PART() << "SDL opens neither its pulseaudio nor its disk device here";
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
  // Both tones, whole: 300 ms asked for, and as long as the program held
  // them on the clock the speaker stamps with (its delays run long on a
  // busy machine).
  const double held = std::stod(ReadFile(log + ".held")) * kRate / 1e9;
  EXPECT_GE(last - first, 295 * kMs);
  EXPECT_NEAR(static_cast<double>(last - first), held, kHeldWithin);
  // 440 Hz first, 880 Hz last: half periods of 54.5 and 27.3 samples.
  EXPECT_NEAR(MeanHalfPeriod(samples, first, first + 100 * kMs), 54.5, 1.0);
  EXPECT_NEAR(MeanHalfPeriod(samples, last - 100 * kMs, last), 27.3, 1.0);
  tmux.SendKeys({"q"});
}

// Where SDL2 is missing the speaker is silent, and says so.
TEST(TerminalAudio, WithoutSdl2NoToneCanBeHeard) {
  if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  const ScratchDirectory dir;
  const std::string log = dir.File("log");
  TmuxSession tmux(80, 25,
                   "env TERM=xterm-256color KAMREL_SDL2_LIBRARY=libSDL2-fehlt.so.0 " +
                       std::string(KAMREL_TERMINAL_DRIVER) + " --audio tones " + log);
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(log) == "played\naudible 0\n"; })) << ReadFile(log);
  tmux.SendKeys({"q"});
}

// The device sleeps while the speaker is silent and wakes for the next
// tone: of the second of silence between two tones it got only the short
// tail, and the tone that woke it reached it whole, from its first sample.
TEST(TerminalAudio, TheDeviceSleepsThroughSilenceAndTheToneThatWakesItIsWhole) {
  if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  const ScratchDirectory dir;
  const std::string log = dir.File("log"), raw = dir.File("sound.raw");
  TmuxSession tmux(80, 25,
                   "env TERM=xterm-256color SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + raw + " " +
                       KAMREL_TERMINAL_DRIVER + " --audio apart " + log);
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log).find("audible") != std::string::npos; }));
  if (ReadFile(log) == "audible 0\n") KAMREL_MISSING_PART() << "SDL opens no disk device here";
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(log) == "audible 1\nplayed\n"; })) << ReadFile(log);

  constexpr std::size_t kMs = 48;
  std::vector<std::int16_t> samples;
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  // Until both tones are there, with silence after the second.
  ASSERT_TRUE(WaitUntil([&] {
    samples = Recorded(raw);
    runs = Sounding(samples, 10 * kMs);
    return runs.size() == 2 && samples.size() > runs[1].second + 100 * kMs;
  })) << runs.size()
      << " tones in " << samples.size() << " samples";
  std::istringstream held_ns(ReadFile(log + ".held"));
  for (const auto& [first, last] : runs) {
    // 150 ms asked for, and as long as the program held it.
    double held = 0;
    held_ns >> held;
    EXPECT_GE(last - first, 149 * kMs);
    EXPECT_NEAR(static_cast<double>(last - first), held * 48'000 / 1e9, kHeldWithin);
  }
  // The tail of a quarter of a second and at most two periods more.
  const std::size_t parted = runs[1].first - runs[0].second;
  EXPECT_GE(parted, 245 * kMs);
  EXPECT_LE(parted, 275 * kMs);
  // 880 Hz from a fresh wave: its first half period of 27.3 samples whole.
  std::size_t up = 0;
  while (samples[runs[1].first + up] > 0) ++up;
  EXPECT_EQ(samples[runs[1].first], 6'000);
  EXPECT_EQ(up, 28u);
  EXPECT_NEAR(MeanHalfPeriod(samples, runs[1].first, runs[1].first + 100 * kMs), 27.3, 1.0);
  tmux.SendKeys({"q"});
}

}  // namespace
}  // namespace kamrel::platform
