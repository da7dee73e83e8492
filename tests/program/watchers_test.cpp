// Watchers of a game on two machines as people start them: the host, the
// guest and three watchers as processes on loopback, each in a terminal of
// its own (tmux).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "tests/support/missing_part.h"
#include "tests/tmux/shown_code.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::CodeAfter;
using testing::ReadFile;
using testing::RunShell;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;
using namespace std::chrono_literals;

const std::string kGame = KAMREL_GAME_BINARY;

// A port of this run's own, so that two test runs side by side do not meet.
std::string TestPort() { return std::to_string(20'000 + (getpid() + 7'919) % 30'000); }

// One terminal: the program in `dir`, its exit code and standard error
// kept there when it ends; its temporary files in `dir`/tmp.
std::string Program(const ScratchDirectory& dir, const std::string& args) {
  return "cd " + dir.Path() + " && mkdir -p tmp && TMPDIR=" + dir.File("tmp") +
         " TERM=xterm-256color " + kGame + " " + args + " 2>err; echo $? > code; sleep 120";
}

void Signal(const TmuxSession& pane, int signal) {
  RunShell("kill -" + std::to_string(signal) + " $(pgrep -P " + pane.Format("#{pane_pid}") + ")");
}

bool Ended(const ScratchDirectory& dir) { return !ReadFile(dir.File("code")).empty(); }

class Watchers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
    host.emplace(80, 25, Program(host_dir, "--host " + port));
    ASSERT_TRUE(host->WaitFor("Weiter mit Tastendruck"));
    host->SendKeys({"Enter"});
    ASSERT_TRUE(host->WaitFor("Noch ist kein Gast da."));
    const std::string shown = host->Capture();
    join_code = CodeAfter(shown, "diesen Code ein:");
    watch_code = CodeAfter(shown, "mit dem Code");
    ASSERT_FALSE(join_code.empty()) << shown;
    ASSERT_FALSE(watch_code.empty()) << shown;
    EXPECT_NE(join_code, watch_code);
    EXPECT_NE(shown.find("kamrel --watch "), std::string::npos) << shown;
  }

  // A watcher's terminal, let in with the watch code.
  std::unique_ptr<TmuxSession> Watcher(const ScratchDirectory& dir) const {
    auto watcher = std::make_unique<TmuxSession>(80, 25, Program(dir, "--watch 127.0.0.1:" + port));
    EXPECT_TRUE(watcher->WaitFor("Code zum Zuschauen:"));
    watcher->SendLiteral(watch_code);
    watcher->SendKeys({"Enter"});
    EXPECT_TRUE(WaitUntil([&] { return !watcher->Shows("Code zum Zuschauen:"); }, 20s));
    return watcher;
  }

  void Join() {
    guest.emplace(80, 25, Program(guest_dir, "--join 127.0.0.1:" + port));
    ASSERT_TRUE(guest->WaitFor("Code des Gastgebers:"));
    guest->SendLiteral(join_code);
    guest->SendKeys({"Enter"});
    ASSERT_TRUE(guest->WaitFor("Ihre Spielstärke"));
    // The slowest: the well must not fill before the test is through.
    guest->Type("0");
    guest->SendKeys({"Enter"});
    ASSERT_TRUE(WaitUntil([&] { return !host->Shows("Ihre Spielstärke"); }));
    // The well is drawn and the first stones fall.
    std::this_thread::sleep_for(2s);
  }

  // Both players steer a while.
  void Play(int rounds) const {
    for (int i = 0; i < rounds; ++i) {
      for (const char* key : {"w", "e", "i", "o", "r", "p"}) {
        host->Type(key);
        std::this_thread::sleep_for(60ms);
        guest->Type(key);
        std::this_thread::sleep_for(60ms);
      }
    }
  }

  // Pauses the game (F10 on the host) once the keys typed have come
  // through: any key after it would end the pause.
  void Pause() const {
    std::this_thread::sleep_for(1s);
    host->SendKeys({"F10"});
  }

  // Once the game stands still (paused by the host), every screen shows the
  // players' page, cell by cell. (Colours are left out: a blank drawn with
  // one foreground shows the same as with another, and a watcher that
  // caught up draws its page whole.)
  static bool SamePages(const TmuxSession& players,
                        std::initializer_list<const TmuxSession*> others) {
    return WaitUntil(
        [&] {
          const std::string page = players.Capture();
          for (const TmuxSession* other : others) {
            if (other->Capture() != page) return false;
          }
          return true;
        },
        30s);
  }

  std::string port = TestPort();
  ScratchDirectory host_dir, guest_dir, first_dir, second_dir, third_dir;
  std::optional<TmuxSession> host, guest;
  std::string join_code, watch_code;
};

// Watchers see the players' pages, whenever they came; their keys change
// nothing; one stopped for ten seconds catches up, one killed is dropped,
// and the players play on; at the end the watchers are told and exit 0.
TEST_F(Watchers, SeeThePlayersPagesWhateverBefallsThem) {
  const std::unique_ptr<TmuxSession> first = Watcher(first_dir);
  EXPECT_TRUE(host->WaitFor("Ein Zuschauer ist da."));
  ASSERT_NO_FATAL_FAILURE(Join());
  const std::unique_ptr<TmuxSession> second = Watcher(second_dir);
  Play(2);
  host->SendKeys({"F10"});
  EXPECT_TRUE(SamePages(*host, {&*guest, &*first, &*second}))
      << host->Capture() << first->Capture();

  // A watcher's keys, pause among them, reach no player: the game stays paused.
  const std::string paused = host->Capture();
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(host->Capture(), paused) << "not paused";
  for (const char* key : {"F10", "w", "i", "Space", "F1", "Enter"}) first->SendKeys({key});
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(host->Capture(), paused);
  EXPECT_EQ(guest->Capture(), paused);
  EXPECT_EQ(first->Capture(), paused);

  // One joining half-way catches up; one stopped for ten seconds too.
  const std::unique_ptr<TmuxSession> third = Watcher(third_dir);
  EXPECT_TRUE(SamePages(*host, {&*third}));
  Signal(*second, SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  host->SendKeys({"F10"});
  Play(2);
  Pause();
  std::this_thread::sleep_until(stopped + 10s);
  Signal(*second, SIGCONT);
  EXPECT_TRUE(SamePages(*host, {&*guest, &*first, &*second, &*third}))
      << host->Capture() << second->Capture();

  // One killed: the players and the others play and watch on.
  Signal(*third, SIGKILL);
  host->SendKeys({"F10"});
  Play(2);
  Pause();
  EXPECT_TRUE(SamePages(*host, {&*guest, &*first, &*second}));

  // The guest ends the game; the host answers what follows for both.
  guest->SendKeys({"Escape"});
  ASSERT_TRUE(WaitUntil(
      [&] {
        host->Shows("Ihr Name:") ? host->SendKeys({"Enter"}) : host->Type("n");
        std::this_thread::sleep_for(300ms);
        return Ended(host_dir) && Ended(first_dir) && Ended(second_dir);
      },
      60s));
  EXPECT_EQ(ReadFile(host_dir.File("code")), "0\n");
  for (const ScratchDirectory* dir : {&first_dir, &second_dir}) {
    EXPECT_EQ(ReadFile(dir->File("code")), "0\n");
    EXPECT_EQ(ReadFile(dir->File("err")), "kamrel: Das Spiel ist zu Ende.\n");
    // The watcher's own directory got none of the game's files.
    EXPECT_TRUE(ReadFile(dir->File("KAMSCORE.DAT")).empty());
  }
  EXPECT_EQ(ReadFile(host_dir.File("err")), "kamrel: Das gemeinsame Spiel ist zu Ende.\n");
}

// A host alone is watched too; Esc leaves at once; a wrong code is said so.
TEST_F(Watchers, AHostAloneIsWatchedAndEscLeaves) {
  host->SendKeys({"Escape"});
  ASSERT_TRUE(host->WaitFor("Ihre Spielstärke"));
  auto wrong =
      std::make_unique<TmuxSession>(80, 25, Program(first_dir, "--watch 127.0.0.1:" + port));
  ASSERT_TRUE(wrong->WaitFor("Code zum Zuschauen:"));
  wrong->SendLiteral(join_code);
  wrong->SendKeys({"Enter"});
  EXPECT_TRUE(wrong->WaitFor("Falscher Code. Noch 4 Versuche."));
  const std::unique_ptr<TmuxSession> watcher = Watcher(second_dir);
  host->Type("0");
  host->SendKeys({"Enter"});
  for (const char* key : {"w", "i", "e", "o"}) host->Type(key, 80ms);
  Pause();
  EXPECT_TRUE(SamePages(*host, {&*watcher}));
  watcher->SendKeys({"Escape"});
  ASSERT_TRUE(WaitUntil([&] { return Ended(second_dir); }, 20s));
  EXPECT_EQ(ReadFile(second_dir.File("code")), "0\n");
  EXPECT_EQ(ReadFile(second_dir.File("err")), "");
  EXPECT_FALSE(Ended(host_dir));
}

}  // namespace
}  // namespace kamrel::platform
