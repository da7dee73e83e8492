// Recorded games replayed: exactly the run that was recorded, however the
// recording run's clock went, and the recorded golden-master games of
// tests/recordings/, whose final screens must come out as in tests/golden/.
//
// KAMREL_UPDATE_GOLDEN=1 plays those games anew (a player that reads the
// screen and presses keys like a person) and writes both the recordings and
// their final screens; that is the way to follow a change of the game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <numeric>
#include <random>
#include <string_view>

#include "base/key_codes.h"
#include "game/command_line.h"
#include "game/program.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/machine/run_program.h"
#include "platform/recording/recorded_game.h"
#include "platform/recording/recording_backend.h"
#include "platform/recording/replay_backend.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen_dump.h"

namespace kamrel::game {
namespace {

using platform::HeadlessBackend;
using platform::Platform;
using platform::ReplayBackend;
using Outcome = ReplayBackend::Outcome;

constexpr std::int64_t kNsPerMs = 1'000'000;

// A headless machine as a real one behaves, when it `drifts`: its clock
// runs on while the program works, so scripted input arrives between
// waits, and its waits end late. Notes every page presented and every tone.
class MachineLog final : public platform::PlatformBackend {
 public:
  MachineLog(HeadlessBackend& inner, bool drifts, std::uint32_t seed = 1)
      : inner_(inner), drifts_(drifts), random_(seed) {}

  std::vector<std::uint64_t> Frames;
  std::vector<std::uint16_t> Tones;

  void Attach(Platform& platform) override { inner_.Attach(platform); }
  platform::DisplayConfig Display() const override { return inner_.Display(); }
  bool MousePresent() const override { return inner_.MousePresent(); }
  std::int64_t NowNs() override {
    if (!drifts_) return inner_.NowNs();
    now_ns_ = std::max(now_ns_, inner_.NowNs()) + random_() % 1'000'000;
    return now_ns_;
  }
  platform::CivilTime LocalTime(std::int64_t now_ns) override { return inner_.LocalTime(now_ns); }
  void Wait(std::int64_t deadline_ns, bool timed) override {
    if (!drifts_) return inner_.Wait(deadline_ns, timed);
    if (Arrived()) return;
    inner_.Wait(deadline_ns, timed);
    now_ns_ = std::max(now_ns_, inner_.NowNs()) + random_() % 15'000'000;
  }
  void Poll() override {
    if (!drifts_) return inner_.Poll();
    Arrived();
  }
  void Present(const platform::ScreenFrame& frame) override {
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (std::uint8_t byte : frame.Cells) mix(byte);
    for (std::uint8_t byte : {frame.CursorCol, frame.CursorRow, frame.CursorStart, frame.CursorEnd,
                              static_cast<std::uint8_t>(frame.Blink)}) {
      mix(byte);
    }
    Frames.push_back(hash);
    inner_.Present(frame);
  }
  void Tone(std::uint16_t hz) override { Tones.push_back(hz); }
  bool SpeakerAudible() const override { return inner_.SpeakerAudible(); }
  void Ending(const platform::ScreenFrame& last_page, int exit_code) override {
    inner_.Ending(last_page, exit_code);
  }

 private:
  // Delivers what the script has for the time the clock has reached.
  bool Arrived() {
    const std::size_t before = inner_.PendingEvents();
    while (inner_.NowNs() < now_ns_) inner_.Wait(now_ns_, true);
    return inner_.PendingEvents() != before;
  }

  HeadlessBackend& inner_;
  bool drifts_;
  std::mt19937 random_;
  std::int64_t now_ns_ = 0;
};

struct RunResult {
  int ExitCode = -1;
  std::vector<std::uint64_t> Frames;
  std::vector<std::uint16_t> Tones;
  std::int64_t EndMs = 0;
  Outcome Result = Outcome::Running;
};

class RecordedGames : public ::testing::Test {
 protected:
  std::string File(std::string_view name) const { return dir_ / name; }

  // Runs the program on `live`, through `log`, recording to `path`.
  RunResult Record(HeadlessBackend& live, MachineLog& log, const std::string& path) {
    platform::RecordingWriter writer;
    EXPECT_TRUE(writer.Open(path, error_)) << error_;
    // Each run starts in a directory of its own, as a player's first one would.
    testing::ScratchDir run_dir;
    platform::ProcessContext process;
    process.WorkingDirectory = run_dir.Path().string();
    platform::RecordingBackend recorder(log, writer,
                                        platform::DescribeProcess(process, RecordingScope()),
                                        std::string(ProgramVersion()));
    process.RandomSeed = recorder.Header().Seed;
    Platform machine(recorder, process);
    RunResult run;
    run.ExitCode = platform::RunProgram(machine, RunKamrel);
    EXPECT_EQ(writer.Failure(), "");
    run.Frames = log.Frames;
    run.Tones = log.Tones;
    run.EndMs = live.NowMs();
    return run;
  }

  // Replays `bytes` headless; `keyboard` gives keys of its own.
  RunResult Replay(std::string bytes, HeadlessBackend& keyboard) {
    platform::RecordingReader reader;
    EXPECT_TRUE(reader.Open(std::move(bytes), RecordingScope(), error_)) << error_;
    MachineLog log(keyboard, false);
    ReplayBackend replay(reader, log);
    // The replay's directory holds what the recording run's held at its start.
    platform::ReplayDirectory directory;
    EXPECT_TRUE(directory.Make(reader.Header().Files, error_)) << error_;
    Platform machine(
        replay, platform::ReplayProcess(reader.Header(), {}, RecordingScope(), directory.Path()));
    RunResult run;
    run.ExitCode = platform::RunProgram(machine, RunKamrel);
    run.Frames = log.Frames;
    run.Tones = log.Tones;
    run.EndMs = keyboard.NowMs();
    run.Result = replay.Result();
    return run;
  }
  RunResult Replay(std::string bytes) {
    HeadlessBackend keyboard;
    return Replay(std::move(bytes), keyboard);
  }

  static std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  testing::ScratchDir dir_;
  std::string error_;
};

// A key on the title; both hands at work during a game (moves and turns,
// no drops, so that it lasts), its end with Esc, the key after the tune
// and no further game.
void ScriptGame(HeadlessBackend& backend) {
  backend.Char(100, ' ');
  backend.Char(500, '2');
  backend.Char(520, keys::kEnter);
  std::mt19937 random(7);
  const std::string_view keys = "weriopqu";
  std::int64_t t = 600;
  for (; t < 12'000; t += 20 + random() % 150) {
    backend.Char(t, static_cast<std::uint8_t>(keys[random() % keys.size()]));
  }
  // Late enough for the end sound and the tune, which the drifting clock
  // draws out by seconds.
  backend.Char(t, keys::kEsc);
  backend.Char(t + 30'000, ' ');
  backend.Char(t + 34'000, ' ');         // the Top Twenty
  backend.Char(t + 37'000, keys::kEsc);  // no name
  backend.Char(t + 40'000, 'n');
}

// The recording run's clock runs on while the program works and its waits
// end late, so its inputs fall at other points of the game than the
// script's times say; the replay, on a clock that does neither, still
// shows every page and sounds every tone as the recording run did.
TEST_F(RecordedGames, AReplayIsTheRecordedRunWhateverItsClockDid) {
  HeadlessBackend plain_live;
  ScriptGame(plain_live);
  MachineLog plain_log(plain_live, false);
  testing::ScratchDir plain_dir;
  platform::ProcessContext plain_process;
  plain_process.WorkingDirectory = plain_dir.Path().string();
  Platform plain(plain_log, plain_process);
  platform::RunProgram(plain, RunKamrel);

  HeadlessBackend live;
  ScriptGame(live);
  MachineLog log(live, true);
  const RunResult recorded = Record(live, log, File("spiel.rec"));
  ASSERT_EQ(recorded.ExitCode, 0);
  ASSERT_NE(recorded.Frames, plain_log.Frames) << "the drift changes nothing: a weak test";

  const RunResult replayed = Replay(Content(File("spiel.rec")));
  EXPECT_EQ(replayed.Result, Outcome::Complete);
  EXPECT_EQ(replayed.ExitCode, 0);
  EXPECT_EQ(replayed.Frames, recorded.Frames);
  EXPECT_EQ(replayed.Tones, recorded.Tones);
}

// Types for the program itself at some of its waits for an interrupt, as a
// computer player does: a key of the left hand's now and then, two at once
// now and then.
class Typist final : public platform::WaitInput {
 public:
  explicit Typist(Platform& machine) : machine_(machine) { machine_.SetWaitInput(this); }
  ~Typist() { machine_.SetWaitInput(nullptr); }
  void AtWait() override {
    if (++waits_ % 7 != 0) return;
    machine_.Deliver(platform::MachineInput::Key("werw"[waits_ % 4], 0, platform::Hand::Left));
    if (waits_ % 5 == 0)
      machine_.Deliver(platform::MachineInput::Key('i', 0, platform::Hand::Right));
  }

 private:
  Platform& machine_;
  int waits_ = 0;
};

// What the program types for itself between its waits replays in the same
// waits, whatever the recording run's clock did, and apart from the keys
// that ended the wait before.
TEST_F(RecordedGames, KeysTypedByTheProgramItselfReplayWhereTheyCame) {
  HeadlessBackend live;
  ScriptGame(live);
  MachineLog log(live, true);
  platform::RecordingWriter writer;
  ASSERT_TRUE(writer.Open(File("selbst.rec"), error_)) << error_;
  testing::ScratchDir run_dir;
  platform::ProcessContext process;
  process.WorkingDirectory = run_dir.Path().string();
  platform::RecordingBackend recorder(log, writer,
                                      platform::DescribeProcess(process, RecordingScope()),
                                      std::string(ProgramVersion()));
  process.RandomSeed = recorder.Header().Seed;
  RunResult recorded;
  {
    Platform machine(recorder, process);
    Typist typist(machine);
    recorded.ExitCode = platform::RunProgram(machine, RunKamrel);
  }
  ASSERT_EQ(recorded.ExitCode, 0);
  const RunResult replayed = Replay(Content(File("selbst.rec")));
  EXPECT_EQ(replayed.Result, Outcome::Complete);
  EXPECT_EQ(replayed.Frames, log.Frames);
  EXPECT_EQ(replayed.Tones, log.Tones);
}

// A run ended from outside (the terminal's end on a signal, inside a wait)
// ends the replay at the same point, with the same exit code.
TEST_F(RecordedGames, ARunEndedFromOutsideEndsThereInTheReplay) {
  HeadlessBackend live;
  ScriptGame(live);
  live.At(12'345, [](Platform& machine) { machine.Halt(0); });
  MachineLog log(live, true);
  const RunResult recorded = Record(live, log, File("spiel.rec"));
  platform::RecordingReader reader;
  ASSERT_TRUE(reader.Open(Content(File("spiel.rec")), RecordingScope(), error_));
  while (reader.Next()) {
  }
  ASSERT_TRUE(reader.End());
  EXPECT_TRUE(reader.End()->FromOutside);

  const RunResult replayed = Replay(Content(File("spiel.rec")));
  EXPECT_EQ(replayed.Result, Outcome::Complete);
  EXPECT_EQ(replayed.ExitCode, 0);
  EXPECT_EQ(replayed.Frames, recorded.Frames);
  EXPECT_EQ(replayed.EndMs, reader.End()->AtNs / kNsPerMs);
}

// A recording cut short (the run was killed) replays up to its last input
// and ends at the program's next wait; a key from the keyboard stops a
// replay at once; a program that goes another way than recorded is told.
TEST_F(RecordedGames, AReplayEndsWithItsRecordingOrAKey) {
  HeadlessBackend live;
  ScriptGame(live);
  MachineLog log(live, false);
  Record(live, log, File("spiel.rec"));
  const std::string whole = Content(File("spiel.rec"));

  platform::RecordingReader reader;
  ASSERT_TRUE(reader.Open(whole, RecordingScope(), error_));
  std::vector<platform::RecordedInput> inputs;
  while (const auto input = reader.Next()) inputs.push_back(*input);
  const std::size_t header = whole.size() - platform::EncodeEnd(*reader.End()).size() -
                             std::accumulate(inputs.begin(), inputs.end(), std::size_t{0},
                                             [](std::size_t n, const auto& i) {
                                               return n + platform::EncodeInput(i).size();
                                             });
  std::string cut = whole.substr(0, header);
  for (std::size_t i = 0; i < 20; ++i) cut += platform::EncodeInput(inputs[i]);
  const RunResult cut_short = Replay(cut + "\x01");
  EXPECT_EQ(cut_short.Result, Outcome::Cut);
  EXPECT_EQ(cut_short.ExitCode, 0);
  EXPECT_GE(cut_short.EndMs, inputs[19].AtNs / kNsPerMs);
  EXPECT_LE(cut_short.EndMs, inputs[20].AtNs / kNsPerMs);

  HeadlessBackend keyboard;
  keyboard.Char(8'000, 'x');
  const RunResult stopped = Replay(whole, keyboard);
  EXPECT_EQ(stopped.Result, Outcome::Stopped);
  EXPECT_EQ(stopped.ExitCode, 0);
  EXPECT_EQ(stopped.EndMs, 8'000);

  std::string more = whole.substr(0, whole.size() - platform::EncodeEnd(*reader.End()).size());
  more +=
      platform::EncodeInput({.AtNs = reader.End()->AtNs + 1,
                             .Input = {.What = platform::MachineInput::Kind::Key, .Word = 'x'}});
  more += platform::EncodeEnd({.AtNs = reader.End()->AtNs + 1});
  EXPECT_EQ(Replay(more).Result, Outcome::Diverged);
}

// ---- The golden masters ----

// Plays like a person at the keyboard, from what the screen shows: answers
// the level prompt, the question after a game and every "press a key",
// and otherwise steers both hands at a human pace, now and then with the
// function keys and the mouse. After `minutes` it answers the question
// with no, or, with `abort`, ends the program with Ctrl-C during play.
class Player {
 public:
  struct Style {
    std::uint32_t Seed = 1;
    double Minutes = 1;
    bool Abort = false;
    std::string Levels = "0123";
  };

  Player(HeadlessBackend& backend, Style style)
      : backend_(backend), style_(std::move(style)), random_(style_.Seed) {
    backend_.At(200, [this](Platform& machine) { Look(machine); });
  }

 private:
  static bool Shows(const std::string& screen, std::string_view text) {
    return screen.find(text) != std::string::npos;
  }

  void Look(Platform& machine) {
    const std::int64_t now = backend_.NowMs();
    const std::string screen = testing::ScreenText(machine);
    const bool over = now >= static_cast<std::int64_t>(style_.Minutes * 60'000);
    std::int64_t next = now + 60 + random_() % 240;
    if (Shows(screen, "Ihre Spielstärke")) {
      const char level = style_.Levels[games_++ % style_.Levels.size()];
      backend_.Char(now + 150, static_cast<std::uint8_t>(level));
      backend_.Char(now + 300, keys::kEnter);
      next = now + 600;
    } else if (Shows(screen, "Ihr Name:")) {
      const std::int64_t typed = backend_.Type(now + 200, games_ % 2 ? "anna" : "bernd", 120);
      backend_.Char(typed + 150, keys::kEnter);
      next = typed + 600;
    } else if (Shows(screen, "Noch ein Spiel")) {
      backend_.Char(now + 400, over ? 'n' : 'j');
      if (over) return;
      next = now + 1'000;
    } else if (over && style_.Abort) {
      backend_.Break(now + 100);
      return;
    } else {
      Press(now + 5 + random_() % 50);
    }
    backend_.At(next, [this](Platform& m) { Look(m); });
  }

  void Press(std::int64_t at) {
    constexpr std::string_view kHands = "wwrreeaffqtiippoojkuu789456 +z";
    namespace scan = keys::scan;
    const std::uint8_t kRare[] = {scan::kF1, scan::kF7,   scan::kF8,   scan::kF9,   scan::kF10,
                                  scan::kUp, scan::kHome, scan::kPgUp, scan::kLeft, scan::kRight};
    const std::uint32_t roll = random_() % 100;
    if (roll < 85) {
      backend_.Char(at, static_cast<std::uint8_t>(kHands[random_() % kHands.size()]));
    } else if (roll < 92) {
      backend_.Extended(at, kRare[random_() % std::size(kRare)]);
    } else if (roll < 93) {
      backend_.Char(at, keys::kEsc);
    } else if (roll < 94) {
      backend_.Char(at, keys::kEnter);
    } else {
      // The pointer wanders; clicks only where no box can be.
      const bool click = roll >= 98;
      backend_.MouseMove(at, click ? 0 : static_cast<int>(random_() % 80),
                         click ? 0 : static_cast<int>(random_() % 25));
      if (click) {
        backend_.MouseButton(at + 30, false, true);
        backend_.MouseButton(at + 90, false, false);
      }
    }
  }

  HeadlessBackend& backend_;
  Style style_;
  std::mt19937 random_;
  int games_ = 0;
};

struct GoldenGame {
  const char* name;
  HeadlessBackend::Options machine;
  Player::Style style;
};

HeadlessBackend::Options Machine(bool mouse, bool mono, platform::TimeRec start) {
  HeadlessBackend::Options options;
  options.Mouse = mouse;
  if (mono) options.Display = platform::kMonochromeDisplay;
  options.Start.Time = start;
  return options;
}

const GoldenGame kGoldenGames[] = {
    {"ten_minutes",
     Machine(true, false, {20, 15, 7, 42}),
     {.Seed = 1994, .Minutes = 10, .Levels = "0123405"}},
    {"one_game_mono",
     Machine(false, true, {8, 0, 0, 3}),
     {.Seed = 25, .Minutes = 0.4, .Levels = "3"}},
    {"aborted_with_ctrl_c",
     Machine(false, false, {23, 59, 30, 0}),
     {.Seed = 80, .Minutes = 0.75, .Abort = true, .Levels = "9"}},
};

std::string RecordingPath(std::string_view name) {
  return std::string(KAMREL_RECORDINGS_DIR) + "/" + std::string(name) + ".kamrec";
}

TEST_F(RecordedGames, GoldenMastersReplayAsRecorded) {
  const char* update_golden = std::getenv("KAMREL_UPDATE_GOLDEN");
  const bool update = update_golden != nullptr && std::string_view(update_golden) == "1";
  for (const GoldenGame& game : kGoldenGames) {
    SCOPED_TRACE(game.name);
    const std::string path = RecordingPath(game.name);
    if (update) {
      HeadlessBackend live(game.machine);
      Player player(live, game.style);
      MachineLog log(live, false);
      Record(live, log, path);
    }
    const std::string bytes = Content(path);
    ASSERT_FALSE(bytes.empty()) << path;
    platform::RecordingReader scan;
    ASSERT_TRUE(scan.Open(bytes, RecordingScope(), error_)) << error_;
    std::int64_t last_ns = 0;
    while (const auto input = scan.Next()) last_ns = input->AtNs;
    ASSERT_TRUE(scan.End());

    // The final screen: the page as the last input finds it.
    HeadlessBackend keyboard;
    std::string final_screen;
    keyboard.At(last_ns / kNsPerMs, [&final_screen](Platform& machine) {
      final_screen = testing::ScreenDump(machine, true);
    });
    const RunResult replayed = Replay(bytes, keyboard);
    EXPECT_EQ(replayed.Result, Outcome::Complete);
    EXPECT_EQ(replayed.ExitCode, scan.End()->ExitCode);
    testing::ExpectGolden(std::string("replay_") + game.name,
                          final_screen + "--- exit code " + std::to_string(replayed.ExitCode) +
                              " after " + std::to_string(replayed.EndMs) + " ms ---\n");
  }
}

}  // namespace
}  // namespace kamrel::game
