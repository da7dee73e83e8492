// The libraries the program loads only where it uses them. SDL2: the
// terminal program maps it once a sound device is found and never where
// none is or SDL2 is missing, in which case it plays silently; the window
// cannot do without. ENet and libsodium: only a game on two machines maps
// them, and cannot begin without them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::RunShell;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

const std::string kGame = KAMREL_GAME_BINARY;
constexpr const char* kMissing = "KAMREL_SDL2_LIBRARY=libSDL2-fehlt.so.0";

// The shared libraries the process has mapped, one path a line.
std::string Libraries(const std::string& pid) {
  std::ifstream maps("/proc/" + pid + "/maps");
  std::string libraries;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t path = line.find('/');
    if (path != std::string::npos && line.find(".so", path) != std::string::npos &&
        libraries.find(line.substr(path)) == std::string::npos) {
      libraries += line.substr(path) + "\n";
    }
  }
  return libraries;
}

// The game in tmux, past its title to the level prompt.
class GameLibraries : public ::testing::Test {
 protected:
  void Start(const std::string& environment) {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
    tmux_ = std::make_unique<TmuxSession>(
        80, 25,
        "cd " + dir_.File("") + " && exec env TERM=xterm-256color " + environment + " " + kGame);
    ASSERT_TRUE(tmux_->WaitFor("Weiter mit Tastendruck.")) << tmux_->Capture();
    pid_ = tmux_->Format("#{pane_pid}");
    tmux_->SendKeys({"Space"});
    ASSERT_TRUE(tmux_->WaitFor("Ihre Spielstärke [0..9]:")) << tmux_->Capture();
  }
  bool MapsSdl() const { return Libraries(pid_).find("libSDL2") != std::string::npos; }

  ScratchDirectory dir_;
  std::unique_ptr<TmuxSession> tmux_;
  std::string pid_;
};

TEST_F(GameLibraries, SdlIsLoadedOnceASoundDeviceIsFound) {
  Start("SDL_AUDIODRIVER=dummy");
  EXPECT_TRUE(WaitUntil([&] { return MapsSdl(); })) << Libraries(pid_);
}

TEST_F(GameLibraries, WithoutASoundDeviceSdlNeverComesAndNoNetworkLibraryEver) {
  Start("SDL_AUDIODRIVER=none");
  // Long enough for a child to have looked and found nothing.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string libraries = Libraries(pid_);
  for (const char* library : {"libSDL2", "libz", "libenet", "libsodium"}) {
    EXPECT_EQ(libraries.find(library), std::string::npos) << library << " in\n" << libraries;
  }
}

// Without SDL2 the tune after a game passes silently, in the time of its
// rests, and the game goes on.
TEST_F(GameLibraries, WithoutSdl2TheGamePlaysSilently) {
  Start(kMissing);
  tmux_->SendKeys({"Enter"});
  ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Spielstärke ["); }));
  tmux_->SendKeys({"Escape"});
  // The key after the tune, which passes in the time of its rests (longer
  // on a busy machine; a key meanwhile is lost).
  ASSERT_TRUE(WaitUntil(
      [&] {
        // (a key straight after the Esc would make it an Alt key)
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (tmux_->Shows("Top Twenty")) return true;
        tmux_->SendKeys({"x"});
        return false;
      },
      std::chrono::seconds(40)))
      << tmux_->Capture();
  EXPECT_FALSE(MapsSdl());
  tmux_->SendKeys({"x"});
  ASSERT_TRUE(tmux_->WaitFor("Noch ein Spiel")) << tmux_->Capture();
  tmux_->SendKeys({"n"});
}

TEST(WindowWithoutSdl2, EndsWithOneGermanLine) {
  int exit_code = -1;
  const std::string said =
      RunShell(std::string("setsid -w env ") + kMissing + " " + kGame + " --window", &exit_code);
  EXPECT_EQ(said,
            "kamrel: kein Fenster ohne SDL2 (libSDL2-fehlt.so.0 lässt sich nicht laden; es kommt "
            "aus dem Paket libsdl2-2.0-0)\n");
  EXPECT_EQ(exit_code, 1);
}

#ifdef KAMREL_HAVE_NET
// Either end of a game on two machines loads both, and says which one it
// lacks; the terminal is left alone.
TEST(TwoMachinesWithoutTheirLibraries, EndWithOneGermanLine) {
  const struct {
    const char* environment;
    const char* option;
    const char* said;
  } cases[] = {
      {"KAMREL_ENET_LIBRARY=libenet-fehlt.so.7", "--host",
       "kamrel: kein Spiel zu zweit ohne ENet (libenet-fehlt.so.7 lässt sich nicht laden; es "
       "kommt aus dem Paket libenet7)\n"},
      {"KAMREL_SODIUM_LIBRARY=libsodium-fehlt.so.23", "--join 127.0.0.1",
       "kamrel: kein Spiel zu zweit ohne libsodium (libsodium-fehlt.so.23 lässt sich nicht "
       "laden; es kommt aus dem Paket libsodium23)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    ScratchDirectory dir;
    int exit_code = -1;
    const std::string said = RunShell(
        "cd " + dir.File("") + " && setsid -w env " + c.environment + " " + kGame + " " + c.option,
        &exit_code);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(exit_code, 1);
  }
}
#endif

// With no display to open, the window says so and ends, rather than play
// on SDL's screen in memory, which nobody sees; that screen is there when
// SDL_VIDEODRIVER asks for it. (`timeout` ends with 124 a program that
// plays on.)
TEST(WindowWithoutADisplay, EndsWithOneGermanLineUnlessSdlIsToldWhichDriver) {
  if (access("/dev/dri", F_OK) == 0) GTEST_SKIP() << "SDL may open the console's display here";
  const struct {
    const char* environment;
    const char* seconds;  // bounds the run
    int exit_code;
    const char* said;
  } cases[] = {
      {"", "20", 1,
       "kamrel: kein Fenster möglich: keine Anzeige zu öffnen, weder X (DISPLAY ist leer) noch "
       "Wayland noch die Konsole\n"},
      // (no X server has so high a number here)
      {"DISPLAY=:9999", "20", 1,
       "kamrel: kein Fenster möglich: keine Anzeige zu öffnen, weder X (DISPLAY=:9999) noch "
       "Wayland noch die Konsole\n"},
      {"SDL_VIDEODRIVER=offscreen", "3", 124, ""},
      {"SDL_VIDEODRIVER=x11", "20", 1, "kamrel: kein Fenster möglich (x11 not available)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    ScratchDirectory dir;
    int exit_code = -1;
    const std::string said =
        RunShell("cd " + dir.File("") +
                     " && setsid -w env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u "
                     "XDG_RUNTIME_DIR -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 " +
                     c.environment + " timeout " + c.seconds + " " + kGame + " --window",
                 &exit_code);
    EXPECT_EQ(said, c.said);
    EXPECT_EQ(exit_code, c.exit_code);
  }
}

}  // namespace
}  // namespace kamrel::platform
