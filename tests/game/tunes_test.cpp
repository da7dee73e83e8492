#include <cmath>
#include <span>
#include <sstream>

#include "platform/devices/square_wave.h"
#include "tests/game/game_fixture.h"

namespace kamrel::game {
namespace {

constexpr int kSampleRate = 48'000;
constexpr std::int64_t kNsPerMs = 1'000'000;

// One note as it is heard: where it starts, how long it lasts, its pitch.
struct HeardNote {
  double OnsetMs;
  double LengthMs;
  double Hz;
};

// The notes in the samples: every stretch of sound between silences, its
// pitch from the distance of its rising edges.
std::vector<HeardNote> NotesIn(const std::vector<std::int16_t>& samples) {
  const auto ms = [](std::size_t sample) { return 1000.0 * sample / kSampleRate; };
  std::vector<HeardNote> heard;
  std::size_t i = 0;
  while (i < samples.size()) {
    if (samples[i] == 0) {
      ++i;
      continue;
    }
    const std::size_t onset = i;
    std::vector<std::size_t> rising;
    for (; i < samples.size() && samples[i] != 0; ++i) {
      if (i > onset && samples[i - 1] < 0 && samples[i] > 0) rising.push_back(i);
    }
    const double hz = rising.size() < 2 ? 0.0
                                        : (rising.size() - 1) * static_cast<double>(kSampleRate) /
                                              static_cast<double>(rising.back() - rising.front());
    heard.push_back({ms(onset), ms(i - onset), hz});
  }
  return heard;
}

// Renders the speaker's tone log from `from_ms` on through the program's
// square wave and finds the notes in the samples.
std::vector<HeardNote> Listen(const std::vector<platform::HeadlessBackend::ToneChange>& tones,
                              std::int64_t from_ms, std::int64_t length_ms) {
  platform::ToneQueue changes;
  for (const auto& tone : tones) {
    if (tone.AtMs >= from_ms) changes.Push({(tone.AtMs - from_ms) * kNsPerMs, tone.Hz});
  }
  std::vector<std::int16_t> samples(static_cast<std::size_t>(length_ms * kSampleRate / 1000));
  platform::SquareWave wave(kSampleRate, 1000);
  wave.Render(samples, 0, changes);
  return NotesIn(samples);
}

// A sound device of 256 samples a period, played as it asks for them: it
// plays each buffer from the moment it asks for it, sleeps whenever the
// stream lets it, and a change made while it sleeps wakes it at that
// moment. What it played, and how often it slept.
struct DevicePlayed {
  std::vector<std::int16_t> Samples;
  int Sleeps = 0;
};
constexpr std::int64_t kDevicePeriodNs = 256 * 1'000'000'000LL / kSampleRate;

DevicePlayed PlayOnADevice(const std::vector<platform::HeadlessBackend::ToneChange>& tones,
                           std::int64_t length_ms) {
  DevicePlayed played;
  played.Samples.assign(static_cast<std::size_t>(length_ms * kSampleRate / 1000), 0);
  platform::SpeakerStream stream(kSampleRate, 1000, kDevicePeriodNs);
  platform::ToneQueue changes;
  std::size_t next = 0;
  const auto made_by = [&](std::int64_t ns) {
    for (; next < tones.size() && tones[next].AtMs * kNsPerMs <= ns; ++next) {
      changes.Push({tones[next].AtMs * kNsPerMs, tones[next].Hz});
    }
  };
  std::vector<std::int16_t> buffer(256);
  for (std::int64_t now = 0; now < length_ms * kNsPerMs; now += kDevicePeriodNs) {
    made_by(now);
    if (stream.MaySleep(changes)) {
      if (next == tones.size()) break;
      ++played.Sleeps;
      now = tones[next].AtMs * kNsPerMs;
      made_by(now);
    }
    stream.Fill(buffer, now, changes);
    const auto at = static_cast<std::size_t>(now * kSampleRate / 1'000'000'000);
    for (std::size_t i = 0; i < buffer.size() && at + i < played.Samples.size(); ++i) {
      played.Samples[at + i] = buffer[i];
    }
  }
  return played;
}

// The score as written, "octave/note/duration" entries: every entry with a
// pitch and a length is a note at the equal-tempered pitch of its octave
// and note, 1 = C.
std::vector<HeardNote> Written(std::string_view score) {
  std::vector<HeardNote> notes;
  double at = 0;
  std::istringstream entries{std::string(score)};
  int octave = 0, note = 0, duration = 0;
  char slash = 0;
  while (entries >> octave >> slash >> note >> slash >> duration) {
    if (note != 0 && duration > 0) {
      notes.push_back(
          {at, static_cast<double>(duration), 32.625 * std::pow(2.0, octave + (note - 1) / 12.0)});
    }
    at += duration;
  }
  return notes;
}

struct TuneCase {
  const char* name;
  std::span<const TuneNote> tune;
  std::string_view score;
  std::int64_t total_ms;
  std::int64_t rests_ms;
};

const TuneCase kTunes[] = {
    {"Fanfare", Fanfare,
     "3/12/250 0/0/83 4/3/250 0/0/83 4/12/750 0/0/250 3/12/250 0/0/83 4/12/250 0/0/83 4/10/750 "
     "0/0/250 5/2/750 0/0/83 4/10/750 0/0/83 4/5/750 0/0/83 3/12/1250 0/0/500 5/2/750 0/0/83 "
     "5/5/750 0/0/83 5/4/750 0/0/83 4/12/750 0/0/83 4/9/750 0/0/83 4/5/1250",
     12'996, 1'996},
    {"FuneralMarch", FuneralMarch,
     "3/12/750 0/0/0 3/12/250 0/0/500 3/12/250 0/0/0 3/12/750 0/0/150 4/3/750 0/0/0 4/2/250 "
     "0/0/0 4/2/750 3/12/250 0/0/0 3/12/250 0/0/500 3/11/250 0/0/0 3/12/750",
     6'400, 1'150},
};

void PrintTo(const TuneCase& c, std::ostream* os) { *os << c.name; }

class TuneTest : public ::testing::TestWithParam<TuneCase> {
 protected:
  TuneTest() : TuneTest(platform::HeadlessBackend::Options{}) {}
  explicit TuneTest(platform::HeadlessBackend::Options options) : m(options) { m.Toolkit(); }

  // Plays the tune and gives how long it took.
  std::int64_t Play() {
    const std::int64_t start = m.backend.NowMs();
    game.PlayTune(GetParam().tune);
    return m.backend.NowMs() - start;
  }

  testing::TestMachine m;
  Game& game = m.Game();
};

TEST_P(TuneTest, EveryNoteSoundsAtItsPitchAndTime) {
  const TuneCase& c = GetParam();
  EXPECT_EQ(Play(), c.total_ms);
  const std::vector<HeardNote> heard = Listen(m.backend.Tones(), 0, c.total_ms + 500);
  const std::vector<HeardNote> written = Written(c.score);
  ASSERT_EQ(heard.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i + 1));
    EXPECT_NEAR(heard[i].OnsetMs, written[i].OnsetMs, 2.0);
    EXPECT_NEAR(heard[i].LengthMs, written[i].LengthMs, 2.0);
    EXPECT_NEAR(heard[i].Hz, written[i].Hz, written[i].Hz * 0.005);
  }
}

// The device sleeps in the long rests; every note that wakes it is heard
// whole, one period late as every change is, never more.
TEST_P(TuneTest, ASoundDeviceThatSleepsInTheRestsLosesNothingOfANote) {
  const TuneCase& c = GetParam();
  Play();
  const DevicePlayed played = PlayOnADevice(m.backend.Tones(), c.total_ms + 500);
  EXPECT_GE(played.Sleeps, 1);
  const std::vector<HeardNote> heard = NotesIn(played.Samples);
  const std::vector<HeardNote> written = Written(c.score);
  ASSERT_EQ(heard.size(), written.size());
  const double period_ms = kDevicePeriodNs / 1e6;
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i + 1));
    EXPECT_GE(heard[i].OnsetMs, written[i].OnsetMs);
    EXPECT_LE(heard[i].OnsetMs, written[i].OnsetMs + period_ms + 0.1);
    EXPECT_NEAR(heard[i].LengthMs, written[i].LengthMs, 0.1);
    EXPECT_NEAR(heard[i].Hz, written[i].Hz, written[i].Hz * 0.005);
  }
}

TEST_P(TuneTest, WithTheSoundSwitchedOffItPassesSilentlyInTheTimeOfItsRests) {
  m.Screen().switches.SoundEnabled = 0;
  EXPECT_EQ(Play(), GetParam().rests_ms);
  EXPECT_TRUE(m.backend.Tones().empty());
}

TEST_P(TuneTest, WithTheTunesSwitchedOffNothingPlays) {
  game.State.MusicOff = true;
  EXPECT_EQ(Play(), 0);
  EXPECT_TRUE(m.backend.Tones().empty());
}

INSTANTIATE_TEST_SUITE_P(Tunes, TuneTest, ::testing::ValuesIn(kTunes),
                         [](const auto& info) { return std::string(info.param.name); });

// A machine without a sound device: a note cannot be heard, so it takes no time.
class SilentMachineTune : public TuneTest {
 protected:
  SilentMachineTune() : TuneTest(Silent()) {}
  static platform::HeadlessBackend::Options Silent() {
    platform::HeadlessBackend::Options options;
    options.SpeakerAudible = false;
    return options;
  }
};

TEST_P(SilentMachineTune, PassesInTheTimeOfItsRests) {
  EXPECT_EQ(Play(), GetParam().rests_ms);
  EXPECT_TRUE(m.backend.Tones().empty());
}

INSTANTIATE_TEST_SUITE_P(Tunes, SilentMachineTune, ::testing::ValuesIn(kTunes),
                         [](const auto& info) { return std::string(info.param.name); });

struct KeyCase {
  const char* name;
  std::uint16_t word;  // scan code high, ASCII low
  bool stops;
  bool music_off;
};

// A key at 1000 ms falls into the fanfare's third note, which ends at 1416 ms.
const KeyCase kKeys[] = {
    {"Esc", keys::kEsc, true, false},
    {"Enter", keys::kEnter, true, false},
    {"F7", keys::scan::kF7 << 8, true, true},
    {"LetterX", 'x', false, false},
    {"F2", keys::scan::kF2 << 8, false, false},
    // The same values in the other kind of key do nothing.
    {"LetterAWithTheCodeOfF7", 'A', false, false},
    {"ExtendedWithTheCodeOfEsc", keys::kEsc << 8, false, false},
    {"ExtendedWithTheCodeOfEnter", keys::kEnter << 8, false, false},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyDuringTune : public ::testing::TestWithParam<KeyCase> {
 protected:
  KeyDuringTune() { m.Toolkit(); }
  testing::TestMachine m;
  Game& game = m.Game();
};

TEST_P(KeyDuringTune, StopsTheTuneOrIsLost) {
  const KeyCase& c = GetParam();
  m.backend.Key(1'000, c.word);
  game.PlayTune(Fanfare);
  EXPECT_EQ(m.backend.NowMs(), c.stops ? 1'416 : 12'996);
  EXPECT_EQ(game.State.MusicOff, c.music_off);
  EXPECT_FALSE(m.machine.KeyWaiting()) << "the key is taken either way";
  EXPECT_EQ(m.backend.Tones().back().Hz, 0) << "the speaker is left off";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDuringTune, ::testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TuneBreak, CtrlBreakDuringATuneEndsTheProgramWithoutACallerName) {
  testing::TestMachine m;
  m.Toolkit().control.BreakOn();  // as after a game
  m.backend.Break(2'000);
  EXPECT_EQ(m.Run([&] { m.Game().PlayTune(Fanfare); }), 255);
  EXPECT_LT(m.backend.NowMs(), 3'000);
  EXPECT_NE(testing::ScreenRow(m.machine, 13).find("program aborted"), std::string::npos);
}

// The notes of the tune after each game: what sounds above the clicks
// between the end of one end sound's sweep (its 2 Hz step) and the next.
std::vector<int> TuneNotes(const std::vector<platform::HeadlessBackend::ToneChange>& tones) {
  std::vector<int> notes;
  bool in_tune = false;
  for (const auto& tone : tones) {
    if (tone.Hz == 2) {
      notes.push_back(0);
      in_tune = true;
    } else if (tone.Hz == 750) {
      in_tune = false;
    } else if (in_tune && tone.Hz > 100) {
      ++notes.back();
    }
  }
  return notes;
}

constexpr int kFanfareNotes = 16;
constexpr int kMarchNotes = 11;

// The best score against the game's: the fanfare only for a new best.
class TuneAfterAGame : public ::testing::TestWithParam<std::pair<int, int>> {
 protected:
  TuneAfterAGame() {
    m.Toolkit();
    m.backend.Char(0, ' ');  // leaves the title
  }
  testing::TestMachine m;
};

TEST_P(TuneAfterAGame, TheFanfareOnlyForANewBestScore) {
  const auto [best_minus_score, notes] = GetParam();
  Game& game = m.Game();
  m.backend.Char(10, keys::kEnter);
  for (std::int64_t t = 300; t < 12'000; t += 270)
    m.backend.Char(t, ' ');  // until the well is full
  // Until the tune is chosen, the best score keeps its distance to the game's.
  for (std::int64_t t = 100; t < 12'000; t += 50) {
    m.backend.At(t, [&game, d = best_minus_score](platform::Platform&) {
      game.HighScores[0].Score = static_cast<std::uint16_t>(std::max(0, game.State.Score + d));
    });
  }
  m.backend.Break(30'000);  // after the tune
  EXPECT_EQ(m.Run([&] { game.RunGames(); }), 255);
  EXPECT_GT(game.State.Score, 0);
  EXPECT_EQ(TuneNotes(m.backend.Tones()), std::vector<int>{notes});
}

INSTANTIATE_TEST_SUITE_P(Scores, TuneAfterAGame,
                         ::testing::Values(std::pair{-1, kFanfareNotes}, std::pair{0, kMarchNotes},
                                           std::pair{1, kMarchNotes}));

// The tune after a game, through the whole sequence: a first game ended
// with Esc, F7 during its tune, a second game.
class TunesOverTwoGames : public ::testing::TestWithParam<bool> {
 protected:
  TunesOverTwoGames() {
    m.Toolkit();
    m.backend.Char(0, ' ');  // leaves the title
  }
  testing::TestMachine m;
};

TEST_P(TunesOverTwoGames, F7StopsTheTuneForTheRunAndF7InTheGameBringsItBack) {
  const bool f7_in_second_game = GetParam();
  m.backend.Char(10, keys::kEnter);
  m.backend.Char(1'000, keys::kEsc);
  m.backend.Extended(3'000, keys::scan::kF7);  // in the funeral march
  m.backend.Char(5'000, ' ');                  // after the tune
  m.backend.Char(5'500, ' ');                  // the Top Twenty
  m.backend.Char(6'000, 'j');                  // another game
  m.backend.Char(7'000, keys::kEnter);
  if (f7_in_second_game) m.backend.Extended(8'000, keys::scan::kF7);
  m.backend.Char(9'000, keys::kEsc);
  m.backend.Char(20'000, ' ');
  m.backend.Char(20'500, ' ');  // the Top Twenty
  m.backend.Char(21'000, 'n');
  EXPECT_EQ(m.Run([&] { m.Game().RunGames(); }), 0);
  // F7 stopped the first march after its second note.
  EXPECT_EQ(TuneNotes(m.backend.Tones()),
            (std::vector<int>{2, f7_in_second_game ? kMarchNotes : 0}));
}

INSTANTIATE_TEST_SUITE_P(SecondGame, TunesOverTwoGames, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "F7" : "NoF7"; });

}  // namespace
}  // namespace kamrel::game
