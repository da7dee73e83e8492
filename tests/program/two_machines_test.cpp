// A game on two machines as two players start it: the host and the guest
// as two processes on loopback, each in a terminal of its own (tmux).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/recording/recorded_game.h"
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
std::string TestPort() { return std::to_string(20'000 + getpid() % 30'000); }

// Answers whatever the host's screen asks until `done`: a name is taken
// as it stands, anything else gets "n" (no further game).
bool AnswerUntil(const TmuxSession& pane, const std::function<bool()>& done) {
  return WaitUntil(
      [&] {
        pane.Shows("Ihr Name:") ? pane.SendKeys({"Enter"}) : pane.Type("n");
        std::this_thread::sleep_for(300ms);
        return done();
      },
      60s);
}

// One player's terminal: the program in `dir`, its exit code and standard
// error kept there when it ends; its temporary files in `dir`/tmp.
std::string Player(const ScratchDirectory& dir, const std::string& args) {
  return "cd " + dir.Path() + " && mkdir -p tmp && TMPDIR=" + dir.File("tmp") +
         " TERM=xterm-256color " + kGame + " " + args + " 2>err; echo $? > code; sleep 120";
}

// Sends `signal` to the program a player's terminal runs: the pane's
// shell has one child.
void Signal(const TmuxSession& pane, int signal) {
  RunShell("kill -" + std::to_string(signal) + " $(pgrep -P " + pane.Format("#{pane_pid}") + ")");
}

// The scratch directories of replays among `dir`'s temporary files.
int ScratchDirectories(const ScratchDirectory& dir) {
  int found = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("tmp"), error)) {
    found += entry.path().filename().string().starts_with("kamrel-replay-");
  }
  return found;
}

class TwoMachines : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
    host.emplace(80, 25, Player(host_dir, "--host " + port + " --record gemeinsam.kamrec"));
    ASSERT_TRUE(host->WaitFor("Weiter mit Tastendruck"));
    host->SendKeys({"Enter"});
    ASSERT_TRUE(host->WaitFor("und gibt diesen Code ein:"));
    const std::string shown = host->Capture();
    const std::string code = CodeAfter(shown);
    ASSERT_FALSE(code.empty()) << shown;
    EXPECT_NE(shown.find("kamrel --join "), std::string::npos);

    guest.emplace(80, 25, Player(guest_dir, "--join 127.0.0.1:" + port));
    ASSERT_TRUE(guest->WaitFor("Code des Gastgebers:"));
    guest->Type(code);
    guest->SendKeys({"Enter"});
    // The level prompt on both screens; the guest's keyboard answers it.
    ASSERT_TRUE(guest->WaitFor("Ihre Spielstärke"));
    ASSERT_TRUE(host->WaitFor("Ihre Spielstärke"));
    guest->Type("9");
    guest->SendKeys({"Enter"});
    ASSERT_TRUE(WaitUntil([&] { return !host->Shows("Ihre Spielstärke"); }));
  }

  static bool Ended(const ScratchDirectory& dir) { return !ReadFile(dir.File("code")).empty(); }

  std::string port = TestPort();
  ScratchDirectory host_dir, guest_dir;
  std::optional<TmuxSession> host, guest;
};

// Both screens show the same game; the host's keys come as the left hand's
// and the guest's as the right hand's; Esc on one ends the game on both;
// the host's table gets the result and the guest's directory nothing.
TEST_F(TwoMachines, BothScreensShowOneGameThatEitherEnds) {
  for (const char* key : {"w", "e", "i", "r"}) {
    host->Type(key, 80ms);
    guest->Type(key, 80ms);
  }
  // Once the keys and the pause have come through, the two screens agree
  // and stand still, however long the captures take.
  host->SendKeys({"F10"});
  EXPECT_TRUE(WaitUntil([&] { return host->Capture() == guest->Capture(); }, 20s))
      << host->Capture() << guest->Capture();
  guest->SendKeys({"Escape"});
  // The host's keyboard alone answers what follows, for both.
  ASSERT_TRUE(AnswerUntil(*host, [&] { return Ended(host_dir) && Ended(guest_dir); }));
  EXPECT_EQ(ReadFile(host_dir.File("code")), "0\n");
  EXPECT_EQ(ReadFile(guest_dir.File("code")), "0\n");
  EXPECT_EQ(ReadFile(host_dir.File("err")), "kamrel: Das gemeinsame Spiel ist zu Ende.\n");
  EXPECT_EQ(ReadFile(guest_dir.File("err")), "kamrel: Das gemeinsame Spiel ist zu Ende.\n");
  EXPECT_FALSE(ReadFile(host_dir.File("KAMSCORE.DAT")).empty());
  EXPECT_TRUE(ReadFile(guest_dir.File("KAMSCORE.DAT")).empty());

  RecordingReader reader;
  std::string error;
  ASSERT_TRUE(reader.Load(host_dir.File("gemeinsam.kamrec"), {{}, {"KAMSCORE.DAT"}}, error))
      << error;
  int by_hand[3] = {0, 0, 0};
  while (const auto input = reader.Next()) {
    if (input->Input.What == MachineInput::Kind::Key)
      ++by_hand[static_cast<int>(input->Input.From)];
  }
  EXPECT_GE(by_hand[static_cast<int>(Hand::Left)], 4);
  EXPECT_GE(by_hand[static_cast<int>(Hand::Right)], 4 + 2 + 1);  // the level, its Enter, Esc
}

// A guest killed in play: the host's status row says it waits, and ten
// seconds later the host plays both hands to the end.
TEST_F(TwoMachines, AKilledGuestLeavesTheHostBothHands) {
  Signal(*guest, SIGKILL);
  ASSERT_TRUE(host->WaitFor("Warte auf Mitspieler ... Esc: allein weiterspielen", 20s));
  ASSERT_TRUE(WaitUntil([&] { return !host->Shows("Warte auf Mitspieler"); }, 30s));
  host->SendKeys({"Escape"});
  ASSERT_TRUE(AnswerUntil(*host, [&] { return Ended(host_dir); }));
  EXPECT_EQ(ReadFile(host_dir.File("code")), "0\n");
  EXPECT_EQ(ReadFile(host_dir.File("err")),
            "kamrel: Der Mitspieler antwortete nicht mehr; Sie haben allein weitergespielt.\n");
}

// Ended by SIGTERM, or by SIGHUP when its terminal closes, the guest first
// removes its scratch directory with the host's files in it.
class GuestEndedBy : public TwoMachines, public ::testing::WithParamInterface<int> {};

TEST_P(GuestEndedBy, LeavesNoScratchDirectory) {
  ASSERT_EQ(ScratchDirectories(guest_dir), 1);
  Signal(*guest, GetParam());
  ASSERT_TRUE(WaitUntil([&] { return Ended(guest_dir); }));
  EXPECT_EQ(ReadFile(guest_dir.File("code")), std::to_string(128 + GetParam()) + "\n");
  EXPECT_EQ(ScratchDirectories(guest_dir), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, GuestEndedBy, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return info.param == SIGTERM ? "Term" : "HangUp";
                         });

// The host at its code box, and guests coming to it.
class AtTheDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    host.emplace(80, 25, Player(host_dir, "--host " + port));
    ASSERT_TRUE(host->WaitFor("Weiter mit Tastendruck"));
    host->SendKeys({"Enter"});
    ASSERT_TRUE(host->WaitFor("Noch ist kein Gast da."));
    code = CodeAfter(host->Capture());
    ASSERT_FALSE(code.empty());
  }
  // A guest's terminal, at its code box.
  std::unique_ptr<TmuxSession> Guest(const ScratchDirectory& dir) const {
    auto guest = std::make_unique<TmuxSession>(80, 25, Player(dir, "--join 127.0.0.1:" + port));
    EXPECT_TRUE(guest->WaitFor("Code des Gastgebers:"));
    return guest;
  }

  std::string port = TestPort();
  ScratchDirectory host_dir, first_dir, second_dir;
  std::optional<TmuxSession> host;
  std::string code;
};

// A guest killed at its code box: within seconds the host no longer counts
// it as there, and the next guest comes in.
TEST_F(AtTheDoor, AGuestKilledAtItsCodeBoxMakesRoomForTheNext) {
  const std::unique_ptr<TmuxSession> first = Guest(first_dir);
  ASSERT_TRUE(host->WaitFor("Ein Gast ist da und gibt den Code ein."));
  Signal(*first, SIGKILL);
  EXPECT_TRUE(host->WaitFor("Noch ist kein Gast da.", 10s));
  const std::unique_ptr<TmuxSession> second = Guest(second_dir);
  second->Type(code);
  second->SendKeys({"Enter"});
  EXPECT_TRUE(second->WaitFor("Ihre Spielstärke"));
  EXPECT_TRUE(host->WaitFor("Ihre Spielstärke"));
}

// A host that gives up waiting ends the guest's code box at once.
TEST_F(AtTheDoor, AHostThatPlaysAloneEndsTheGuestsCodeBox) {
  const std::unique_ptr<TmuxSession> guest = Guest(first_dir);
  ASSERT_TRUE(host->WaitFor("Ein Gast ist da und gibt den Code ein."));
  host->SendKeys({"Escape"});
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(first_dir.File("code")).empty(); }, 10s));
  EXPECT_EQ(ReadFile(first_dir.File("code")), "1\n");
  EXPECT_EQ(ReadFile(first_dir.File("err")), "kamrel: der Gastgeber hat die Verbindung beendet\n");
}

// The code pasted as the host shows it, blanks and all, arrives whole; a
// code too short says how many digits came.
TEST_F(AtTheDoor, TheCodePastedAsShownOpensTheDoor) {
  const std::unique_ptr<TmuxSession> guest = Guest(first_dir);
  guest->SendLiteral(code.substr(0, 15));
  guest->SendKeys({"Enter"});
  ASSERT_TRUE(guest->WaitFor("Der Code hat 15 Ziffern, eingegeben waren 12."));
  guest->SendKeys({"Enter"});
  ASSERT_TRUE(guest->WaitFor("Code des Gastgebers:"));
  guest->SendLiteral(code);
  guest->SendKeys({"Enter"});
  EXPECT_TRUE(guest->WaitFor("Ihre Spielstärke"));
}

}  // namespace
}  // namespace kamrel::platform
