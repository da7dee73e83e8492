// Games recorded in a real terminal and replayed in one: the replay shows
// what the recording run showed, ends as it ended, and stops at a key.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::RunShell;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

class ReplayInTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  }

  // Runs the game with `args` in a fresh pane, its scratch files in
  // `temporary`; the shell notes its pid and, at the end, its exit code
  // and what the program said on standard error.
  void Start(const std::string& args) {
    std::remove(dir_.File("code").c_str());
    tmux_ = std::make_unique<TmuxSession>(
        80, 25,
        "sh -c 'cd " + dir_.File("") + " && echo $$ > pid && TMPDIR=" + temporary_.Path() +
            " TERM=xterm-256color exec " + KAMREL_GAME_BINARY + " " + args + " 2> " +
            dir_.File("errors") + "'; echo $? > " + dir_.File("code") + "; sleep 60");
  }
  // The same with no file larger than `limit` blocks; standard error goes
  // through a pipe, which the limit does not stop.
  void StartLimited(const std::string& args, const std::string& limit) {
    std::remove(dir_.File("code").c_str());
    tmux_ = std::make_unique<TmuxSession>(
        80, 25,
        "sh -c 'cd " + dir_.File("") + " && exec 3>&1 && { { (ulimit -f " + limit +
            "; TMPDIR=" + temporary_.Path() + " TERM=xterm-256color exec " + KAMREL_GAME_BINARY +
            " " + args + ") 2>&1 1>&3 3>&-; echo $? > " + dir_.File("code") + "; } | cat > " +
            dir_.File("errors") + "; }'; sleep 60");
  }
  int Pid() const { return std::stoi(ReadFile(dir_.File("pid"))); }
  // The screen once it has stopped changing, not a frame half drawn.
  std::string Settled() const {
    std::string last = tmux_->Capture();
    WaitUntil([&] {
      std::this_thread::sleep_for(100ms);
      std::string now = tmux_->Capture();
      return std::exchange(last, std::move(now)) == last;
    });
    return last;
  }
  std::string ExitCode(std::chrono::milliseconds timeout = 30s) {
    WaitUntil([&] { return !ReadFile(dir_.File("code")).empty(); }, timeout);
    return ReadFile(dir_.File("code"));
  }
  void LeaveTheTitle() {
    ASSERT_TRUE(tmux_->WaitFor("Weiter mit Tastendruck.")) << tmux_->Capture();
    tmux_->SendKeys({"Space"});
    ASSERT_TRUE(tmux_->WaitFor("Ihre Spielstärke")) << tmux_->Capture();
  }
  // Answers the level prompt and plays fast: the tune off, both pieces
  // dropped at once, over and over, so that the well is full in seconds.
  void PlayAGame() {
    LeaveTheTitle();
    tmux_->SendKeys({"9", "Enter"});
    ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Ihre Spielstärke"); }));
    tmux_->SendKeys({"F7"});
    for (int i = 0; i < 40 && !tmux_->Shows("Sie haben"); ++i) {
      tmux_->SendKeys({i % 3 == 0 ? "w" : i % 3 == 1 ? "p" : "o", "Space"});
      std::this_thread::sleep_for(150ms);
    }
  }

  ScratchDirectory dir_;
  ScratchDirectory temporary_;
  std::unique_ptr<TmuxSession> tmux_;
};

// The screen of the score box after a game (the well, the points, the
// statistics) is the same in the replay as in the recording run.
TEST_F(ReplayInTerminal, AReplayShowsWhatTheRecordingRunShowed) {
  Start("--record spiel.kamrec");
  PlayAGame();
  ASSERT_TRUE(tmux_->WaitFor("Sie haben", 30s)) << tmux_->Capture();
  const std::string recorded = Settled();
  // The replay shows the box as long as the recording run did.
  std::this_thread::sleep_for(3s);
  tmux_->SendKeys({"x"});
  ASSERT_TRUE(tmux_->WaitFor("SORVIK Top Twenty")) << tmux_->Capture();
  tmux_->SendKeys({"x"});
  ASSERT_TRUE(tmux_->WaitFor("Ihr Name:")) << tmux_->Capture();
  tmux_->SendKeys({"Escape"});
  ASSERT_TRUE(tmux_->WaitFor("Noch ein Spiel")) << tmux_->Capture();
  tmux_->SendKeys({"n"});
  ASSERT_EQ(ExitCode(), "0\n");
  EXPECT_TRUE(ReadFile(dir_.File("spiel.kamrec.part")).empty());

  Start("--replay spiel.kamrec");
  ASSERT_TRUE(tmux_->WaitFor("Sie haben", 60s)) << tmux_->Capture();
  EXPECT_EQ(Settled(), recorded);
  EXPECT_EQ(ExitCode(), "0\n");
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0");
}

// The computer on both hands plays a recorded game in the terminal by
// itself (rows removed with no key typed), Esc still ends it, and the
// replay, which runs without the computer, comes to the same last screen.
TEST_F(ReplayInTerminal, AGameOfThePartnerReplaysWithoutIt) {
  Start("--record spiel.kamrec --partner both");
  LeaveTheTitle();
  tmux_->SendKeys({"9", "Enter"});
  ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Ihre Spielstärke"); }));
  tmux_->SendKeys({"F7"});
  const auto rows = [&] {
    const std::string screen = tmux_->Capture();
    const std::size_t at = screen.find("Balken:");
    return at == std::string::npos ? -1 : std::atoi(screen.c_str() + at + 7);
  };
  ASSERT_TRUE(WaitUntil([&] { return rows() >= 2 || tmux_->Shows("Sie haben"); }, 60s))
      << tmux_->Capture();
  ASSERT_FALSE(tmux_->Shows("Sie haben")) << tmux_->Capture();
  tmux_->SendKeys({"Escape"});
  // The sweep, then the wait for the key after the (silenced) tune.
  std::this_thread::sleep_for(1500ms);
  const std::string ended = Settled();
  std::this_thread::sleep_for(2s);
  ASSERT_EQ(tmux_->Capture(), ended);
  for (int i = 0; i < 20 && !tmux_->Shows("Noch ein Spiel"); ++i) {
    tmux_->SendKeys({tmux_->Shows("Ihr Name:") ? "Escape" : "x"});
    std::this_thread::sleep_for(400ms);
  }
  ASSERT_TRUE(tmux_->WaitFor("Noch ein Spiel")) << tmux_->Capture();
  tmux_->SendKeys({"n"});
  ASSERT_EQ(ExitCode(), "0\n");

  Start("--replay spiel.kamrec");
  EXPECT_TRUE(WaitUntil([&] { return tmux_->Capture() == ended; }, 90s)) << tmux_->Capture();
  EXPECT_EQ(ExitCode(60s), "0\n");
}

// Ctrl-C and a signal end a recording run; what it recorded up to then
// replays to the same end, with the same last screen and the program's own
// exit code. A run ended by SIGTERM ends by that signal (143 to the
// shell); its replay, which nobody killed, with the code of the end.
TEST_F(ReplayInTerminal, ARunEndedByCtrlCOrASignalReplaysToItsEnd) {
  const struct {
    const char* how;
    std::string exit_code;
    std::string replay_exit_code;
  } cases[] = {{"Ctrl-C", "255\n", "255\n"}, {"SIGTERM", "143\n", "0\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Start("--record spiel.kamrec");
    LeaveTheTitle();
    tmux_->SendKeys({"3", "Enter"});
    ASSERT_TRUE(WaitUntil([&] { return !tmux_->Shows("Ihre Spielstärke"); }));
    for (const char* key : {"w", "w", "e", "p", "o", "o"}) {
      tmux_->SendKeys({key});
      std::this_thread::sleep_for(150ms);
    }
    if (std::string_view(c.how) == "Ctrl-C") {
      tmux_->SendKeys({"C-c"});
    } else {
      kill(Pid(), SIGTERM);
    }
    ASSERT_EQ(ExitCode(), c.exit_code);
    std::string recorded = tmux_->Capture();
    // What the shell says of a program a signal ended is not the program's.
    if (const std::size_t note = recorded.find("Terminated"); note != std::string::npos) {
      recorded.erase(note, std::string_view("Terminated").size());
    }

    Start("--replay spiel.kamrec");
    EXPECT_EQ(ExitCode(), c.replay_exit_code);
    EXPECT_EQ(tmux_->Capture(), recorded);
  }
}

// However a replay ends, its scratch directory goes with it: by a key, by
// a signal that ends it through the exit procedures, and by one that ends
// it at once.
TEST_F(ReplayInTerminal, NoWayOutLeavesTheScratchDirectory) {
  const struct {
    const char* how;
    int signal;
    std::string exit_code;
  } cases[] = {
      {"a key", 0, "0\n"},
      {"SIGTERM", SIGTERM, "143\n"},
      {"SIGHUP", SIGHUP, "129\n"},
      {"SIGQUIT", SIGQUIT, "131\n"},
  };
  const auto left = [this] {
    return std::distance(std::filesystem::directory_iterator(temporary_.Path()),
                         std::filesystem::directory_iterator());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Start(std::string("--replay ") + KAMREL_RECORDINGS_DIR + "/one_game_mono.kamrec");
    ASSERT_TRUE(tmux_->WaitFor("P U N K T E")) << tmux_->Capture();
    ASSERT_EQ(left(), 1);
    if (c.signal == 0) {
      tmux_->SendKeys({"x"});
    } else {
      kill(Pid(), c.signal);
    }
    EXPECT_EQ(ExitCode(), c.exit_code);
    EXPECT_EQ(left(), 0);
    EXPECT_EQ(ReadFile(dir_.File("errors")), "");
  }
}

// A recording stopped by a limit of the file size (ulimit -f 0) breaks off
// without ending the run: the game goes on, the save tells of the full
// disk, and at the end one German line says that the recording is
// incomplete; what there is of it stays in FILE.part.
TEST_F(ReplayInTerminal, ARecordingStoppedByAFileSizeLimitKeepsItsPartAndTheGameGoesOn) {
  StartLimited("--record spiel.kamrec", "0");
  ASSERT_TRUE(testing::PlayToTheQuestion(*tmux_)) << tmux_->Capture();
  tmux_->SendKeys({"n"});
  // The table's two files are refused as well.
  WaitUntil(
      [&] {
        std::this_thread::sleep_for(300ms);
        if (tmux_->Shows("Der Datenträger ist voll (39)")) tmux_->SendKeys({"n"});
        return !ReadFile(dir_.File("code")).empty();
      },
      30s);
  EXPECT_EQ(ReadFile(dir_.File("code")), "0\n");
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0");
  const std::string line =
      "kamrel: Aufzeichnung unvollständig: Schreiben in spiel.kamrec.part misslungen: "
      "Datei zu groß\n";
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(dir_.File("errors")) == line; }))
      << ReadFile(dir_.File("errors"));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("spiel.kamrec.part")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("spiel.kamrec")));
}

// A replay killed outright (SIGKILL) cannot remove its scratch directory;
// the next replay of the same user does, once it is a few seconds old, and
// its own goes as always.
TEST_F(ReplayInTerminal, TheDirectoryOfAReplayKilledOutrightGoesWithTheNextReplay) {
  const auto left = [this] {
    std::vector<std::filesystem::path> dirs;
    for (const auto& entry : std::filesystem::directory_iterator(temporary_.Path())) {
      dirs.push_back(entry.path());
    }
    return dirs;
  };
  const std::string recording = std::string(KAMREL_RECORDINGS_DIR) + "/one_game_mono.kamrec";
  Start("--replay " + recording);
  ASSERT_TRUE(tmux_->WaitFor("P U N K T E")) << tmux_->Capture();
  kill(Pid(), SIGKILL);
  ASSERT_EQ(ExitCode(), "137\n");
  const std::vector<std::filesystem::path> killed = left();
  ASSERT_EQ(killed.size(), 1u);
  // As if it had been killed a minute ago.
  std::filesystem::last_write_time(
      killed[0], std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));

  Start("--replay " + recording);
  ASSERT_TRUE(tmux_->WaitFor("P U N K T E")) << tmux_->Capture();
  const std::vector<std::filesystem::path> now = left();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], killed[0]);
  tmux_->SendKeys({"x"});
  EXPECT_EQ(ExitCode(), "0\n");
  EXPECT_TRUE(left().empty());
}

// A replay that goes its own way says so, and what it knows of why: here
// the recording and the replay are of the same program, and the recorded
// end (its exit code changed by hand) is not the program's.
TEST_F(ReplayInTerminal, AReplayThatDivergesSaysWhatIsKnown) {
  Start("--record spiel.kamrec");
  LeaveTheTitle();
  tmux_->SendKeys({"C-c"});
  ASSERT_EQ(ExitCode(), "255\n");
  std::string recording = ReadFile(dir_.File("spiel.kamrec"));
  ASSERT_FALSE(recording.empty());
  recording.back() = 7;
  std::ofstream(dir_.File("spiel.kamrec"), std::ios::binary) << recording;

  Start("--replay spiel.kamrec");
  EXPECT_EQ(ExitCode(), "255\n");
  const std::string version = RunShell(std::string(KAMREL_GAME_BINARY) + " --version");
  EXPECT_EQ(ReadFile(dir_.File("errors")),
            "kamrel: die Wiedergabe ging anders aus als die Aufzeichnung (aufgezeichnet und "
            "abgespielt mit " +
                version.substr(version.find(' ') + 1, version.size() - version.find(' ') - 2) +
                ").\n");
}

TEST_F(ReplayInTerminal, AKeyStopsTheReplay) {
  Start(std::string("--replay ") + KAMREL_RECORDINGS_DIR + "/one_game_mono.kamrec");
  ASSERT_TRUE(tmux_->WaitFor("P U N K T E")) << tmux_->Capture();
  const auto asked = std::chrono::steady_clock::now();
  tmux_->SendKeys({"x"});
  EXPECT_EQ(ExitCode(), "0\n");
  // The recording runs for 25 seconds, some 20 of them after the points
  // show, and a replay never runs faster than its recording.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s);
  EXPECT_EQ(tmux_->Format("#{alternate_on}"), "0");
}

}  // namespace
}  // namespace kamrel::platform
