// The partner at the keyboard of the whole program, headless and recorded:
// whose keys it types, that a recording of its game replays without it,
// that the same game gives the same keys, that a person's key takes a
// piece back, and that it keeps still where there is no game to play.
#include "game/partner/partner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "base/key_codes.h"
#include "game/command_line.h"
#include "game/key_table.h"
#include "game/program.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/machine/page_text.h"
#include "platform/machine/run_program.h"
#include "platform/recording/recorded_game.h"
#include "platform/recording/recording_backend.h"
#include "platform/recording/replay_backend.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::game::partner {
namespace {

using platform::Hand;
using platform::HeadlessBackend;
using platform::MachineInput;
using platform::Platform;
using platform::RecordedInput;

constexpr std::int64_t kNsPerMs = 1'000'000;

bool Shows(const Platform& machine, std::string_view text) {
  return platform::PageText(machine.Frame()).find(text) != std::string::npos;
}

KeyMeaning MeaningOfKey(const MachineInput& input) {
  const auto ascii = static_cast<std::uint8_t>(input.Word & 0xFF);
  const std::uint8_t code = ascii != 0 ? ascii : static_cast<std::uint8_t>(input.Word >> 8);
  return MeaningOf(static_cast<std::uint8_t>(code >= 'a' && code <= 'z' ? code - 32 : code),
                   ascii == 0);
}

// A person at the keyboard who gets through everything that is not play:
// the title, the level prompt (with `level`), the boxes after the game, the
// name entry, and the key after the tune, once the well has stood still;
// who ends the game under way with Esc at `end_ms`, and answers the
// question for another with yes until `games` have begun, then no.
class Person {
 public:
  Person(HeadlessBackend& backend, char level, std::int64_t end_ms, int games = 1)
      : backend_(backend), level_(level), games_(games) {
    backend_.At(300, [this](Platform& m) { Look(m); });
    backend_.At(end_ms, [this](Platform& m) {
      if (in_game_ && Shows(m, "Punkte:")) m.Deliver(platform::MachineInput::Key(keys::kEsc));
    });
  }

  std::int64_t AnsweredAtMs = -1;      // when the level prompt was first answered
  std::int64_t OverAtMs = -1;          // when the first game stood still for good
  std::vector<std::int64_t> Answered;  // each game's answer to the level prompt

 private:
  void Look(Platform& machine) {
    const std::int64_t now = backend_.NowMs();
    const std::string page = platform::PageText(machine.Frame());
    std::int64_t next = now + 250;
    if (page != last_page_) {
      last_page_ = page;
      still_since_ = now;
    }
    if (Shows(machine, "Ihre Spielstärke")) {
      backend_.Char(now + 50, static_cast<std::uint8_t>(level_));
      backend_.Char(now + 100, keys::kEnter);
      if (AnsweredAtMs < 0) AnsweredAtMs = now + 100;
      Answered.push_back(now + 100);
      in_game_ = true;
      next = now + 400;
    } else if (Shows(machine, "Ihr Name:")) {
      backend_.Char(backend_.Type(now + 50, "rechner", 30), keys::kEnter);
      next = now + 800;
    } else if (Shows(machine, "Noch ein Spiel")) {
      backend_.Char(now + 50, static_cast<std::uint8_t>(
                                  static_cast<int>(Answered.size()) < games_ ? 'j' : 'n'));
      next = now + 600;
    } else if (Shows(machine, "Punkte:") && !Shows(machine, "S T O P")) {
      // The game is over once its well stands still: the key after the tune.
      if (now - still_since_ >= 4'000) {
        if (OverAtMs < 0) OverAtMs = still_since_;
        in_game_ = false;
        backend_.Char(now + 50, keys::kEnter);
        next = now + 600;
      }
    } else {
      backend_.Char(now + 50, keys::kEnter);
      next = now + 600;
    }
    backend_.At(next, [this](Platform& m) { Look(m); });
  }

  HeadlessBackend& backend_;
  char level_;
  int games_;
  bool in_game_ = false;
  std::string last_page_;
  std::int64_t still_since_ = 0;
};

struct PartnerRun {
  int ExitCode = -1;
  std::string Recording;
  std::vector<RecordedInput> Inputs;
  std::vector<std::uint8_t> LastPage;
  std::string Table;  // KAMSCORE.DAT as the run left it
  std::int64_t AnsweredAtMs = -1;
  std::int64_t OverAtMs = -1;
  std::vector<std::int64_t> Answered;
};

// The whole program with the partner, recorded, for `games` games, the
// one under way at `end_ms` ended there; `script` adds keys of the
// person's own.
PartnerRun PlayRecorded(const PartnerOptions& options, char level,
                        const std::function<void(HeadlessBackend&)>& script = {},
                        std::int64_t end_ms = 60'000, int games = 1) {
  testing::ScratchDir dir;
  HeadlessBackend backend;
  Person person(backend, level, end_ms, games);
  if (script) script(backend);
  platform::RecordingWriter writer;
  std::string error;
  EXPECT_TRUE(writer.Open(dir / "spiel.kamrec", error)) << error;
  platform::ProcessContext process = testing::ContextIn(dir);
  platform::RecordingBackend recorder(backend, writer,
                                      platform::DescribeProcess(process, RecordingScope()),
                                      std::string(ProgramVersion()));
  process.RandomSeed = recorder.Header().Seed;
  PartnerRun run;
  {
    Platform machine(recorder, process);
    run.ExitCode = platform::RunProgram(
        machine, [&options](Platform& m) { RunKamrelWithPartner(m, options); });
  }
  EXPECT_EQ(writer.Failure(), "");
  run.Recording = dir.Content("spiel.kamrec");
  run.LastPage = backend.LastPage();
  if (dir.Exists("KAMSCORE.DAT")) run.Table = dir.Content("KAMSCORE.DAT");
  run.AnsweredAtMs = person.AnsweredAtMs;
  run.OverAtMs = person.OverAtMs;
  run.Answered = person.Answered;
  platform::RecordingReader reader;
  EXPECT_TRUE(reader.Open(run.Recording, RecordingScope(), error)) << error;
  while (const auto input = reader.Next()) run.Inputs.push_back(*input);
  return run;
}

// The keys of a hand in a recording.
std::vector<RecordedInput> KeysOf(const std::vector<RecordedInput>& inputs, Hand hand) {
  std::vector<RecordedInput> keys;
  for (const RecordedInput& input : inputs) {
    if (input.Input.What == MachineInput::Kind::Key && input.Input.From == hand) {
      keys.push_back(input);
    }
  }
  return keys;
}

// With the partner on one hand, every key under its hand is a steering key
// of that hand's group, and the person is the other hand: the person's keys
// of either group come under the person's hand.
TEST(Partner, TypesOnlyItsOwnHandsKeysAndThePersonIsTheOther) {
  for (const PartnerHands hands : {PartnerHands::Left, PartnerHands::Right}) {
    const int own = hands == PartnerHands::Left ? 0 : 1;
    const Hand own_hand = own == 0 ? Hand::Left : Hand::Right;
    const Hand person_hand = own == 0 ? Hand::Right : Hand::Left;
    PartnerOptions options;
    options.Hands = hands;
    const PartnerRun run = PlayRecorded(options, '3', [](HeadlessBackend& backend) {
      // The person's keys of both groups during play.
      const std::string_view keys = "wiroeptu";
      for (int i = 0; i < 40; ++i) {
        backend.Char(3'000 + 200 * i, static_cast<std::uint8_t>(keys[i % keys.size()]));
      }
    });
    SCOPED_TRACE(own == 0 ? "left" : "right");
    EXPECT_EQ(run.ExitCode, 0);
    const std::vector<RecordedInput> partner = KeysOf(run.Inputs, own_hand);
    ASSERT_GT(partner.size(), 20u);
    for (const RecordedInput& key : partner) {
      const KeyMeaning meaning = MeaningOfKey(key.Input);
      EXPECT_EQ(meaning.Group, own) << std::hex << key.Input.Word;
      EXPECT_TRUE(Steers(meaning.Action)) << std::hex << key.Input.Word;
    }
    // Every key the person typed came under the person's hand; none is left to both.
    EXPECT_GE(KeysOf(run.Inputs, person_hand).size(), 40u);
    EXPECT_TRUE(KeysOf(run.Inputs, Hand::Both).empty());
  }
}

// A game with the partner, recorded, replays without it: the partner's keys
// are in the recording, and the replay ends on the same page with the same
// table written.
TEST(Partner, AGameWithThePartnerReplaysFromItsRecording) {
  PartnerOptions options;
  options.Hands = PartnerHands::Right;
  const PartnerRun run = PlayRecorded(options, '7');
  ASSERT_EQ(run.ExitCode, 0);
  ASSERT_FALSE(run.Table.empty());

  platform::RecordingReader reader;
  std::string error;
  ASSERT_TRUE(reader.Open(run.Recording, RecordingScope(), error)) << error;
  platform::ReplayDirectory directory;
  ASSERT_TRUE(directory.Make(reader.Header().Files, error)) << error;
  HeadlessBackend outer;
  platform::ReplayBackend replay(reader, outer);
  std::string table;
  {
    Platform machine(replay, platform::ReplayProcess(reader.Header(), testing::DefaultContext(),
                                                     RecordingScope(), directory.Path()));
    EXPECT_EQ(platform::RunProgram(machine, [](Platform& m) { RunKamrel(m); }), 0);
    std::ifstream in(directory.Path() + "/KAMSCORE.DAT", std::ios::binary);
    table.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(replay.Result(), platform::ReplayBackend::Outcome::Complete);
  EXPECT_EQ(outer.LastPage(), run.LastPage);
  EXPECT_EQ(table, run.Table);
}

// The partner's keys, each with its moment and hand, one line each.
std::string Listed(const std::vector<RecordedInput>& inputs) {
  std::ostringstream text;
  for (const RecordedInput& input : inputs) {
    if (input.Input.What != MachineInput::Kind::Key || input.Input.From == Hand::Both) continue;
    text << input.AtNs << ' ' << static_cast<int>(input.Input.From) << ' '
         << static_cast<char>(input.Input.Word & 0xFF) << '\n';
  }
  return text.str();
}

// The same seed and the same keys of the person give the same keys of the
// partner, at the same moments: in two runs, and as the golden list says,
// which the suite built as wasm checks under node as well.
TEST(Partner, TheSameGameGivesTheSameKeysEverywhere) {
  PartnerOptions options;
  options.Hands = PartnerHands::Both;
  const auto play = [&] { return PlayRecorded(options, '9', {}, 30'000); };
  const PartnerRun first = play();
  const PartnerRun second = play();
  const std::string keys = Listed(first.Inputs);
  EXPECT_GT(std::count(keys.begin(), keys.end(), '\n'), 300);
  EXPECT_EQ(keys, Listed(second.Inputs));
  testing::ExpectGolden("partner_keys", keys);
}

// With the partner on both hands, a person's key that steers a piece gives
// that piece back for the rest of the game; the other piece stays the
// partner's, and the next game the partner has both again.
TEST(Partner, APersonsKeyTakesThatPieceBackForTheRestOfTheGame) {
  PartnerOptions options;
  options.Hands = PartnerHands::Both;
  constexpr std::int64_t kTakeBackMs = 8'000;
  // The first game ends by itself: nobody steers the left piece any more.
  const PartnerRun run = PlayRecorded(
      options, '5', [](HeadlessBackend& backend) { backend.Char(kTakeBackMs, 'w'); }, 120'000, 2);
  ASSERT_EQ(run.Answered.size(), 2u);
  const std::int64_t second_ns = run.Answered[1] * kNsPerMs;
  const std::vector<RecordedInput> left = KeysOf(run.Inputs, Hand::Left);
  const std::vector<RecordedInput> right = KeysOf(run.Inputs, Hand::Right);
  const auto between = [](const std::vector<RecordedInput>& keys, std::int64_t from_ns,
                          std::int64_t to_ns) {
    return std::count_if(keys.begin(), keys.end(), [&](const RecordedInput& key) {
      return key.AtNs >= from_ns && key.AtNs < to_ns;
    });
  };
  EXPECT_GT(between(left, 0, kTakeBackMs * kNsPerMs), 0);
  EXPECT_EQ(between(left, kTakeBackMs * kNsPerMs, second_ns), 0);
  EXPECT_GT(between(right, (kTakeBackMs + 2'000) * kNsPerMs, second_ns), 0);
  EXPECT_GT(between(left, second_ns, std::numeric_limits<std::int64_t>::max()), 20);
  EXPECT_GT(between(right, second_ns, std::numeric_limits<std::int64_t>::max()), 20);
}

// Nothing of the partner's at the title, in the level prompt, while the
// game is paused or once it is over: the key after the tune is the
// person's, and the pause lasts until the person's key.
TEST(Partner, KeepsStillWhereThereIsNoGameToPlay) {
  PartnerOptions options;
  options.Hands = PartnerHands::Both;
  constexpr std::int64_t kPauseMs = 6'000, kResumeMs = 9'000;
  const PartnerRun run = PlayRecorded(
      options, '9',
      [](HeadlessBackend& backend) {
        backend.Extended(kPauseMs, keys::scan::kF10);
        backend.Char(kResumeMs, keys::kEnter);
      },
      60'000);
  ASSERT_GT(run.AnsweredAtMs, 0);
  ASSERT_GT(run.OverAtMs, kResumeMs);
  std::vector<RecordedInput> partner = KeysOf(run.Inputs, Hand::Left);
  const std::vector<RecordedInput> right = KeysOf(run.Inputs, Hand::Right);
  partner.insert(partner.end(), right.begin(), right.end());
  ASSERT_GT(partner.size(), 50u);
  int during_pause = 0;
  for (const RecordedInput& key : partner) {
    const std::int64_t ms = key.AtNs / kNsPerMs;
    EXPECT_GE(ms, run.AnsweredAtMs);
    EXPECT_LT(ms, run.OverAtMs + 300);
    if (ms > kPauseMs + 50 && ms < kResumeMs) ++during_pause;
  }
  EXPECT_EQ(during_pause, 0);
}

}  // namespace
}  // namespace kamrel::game::partner
