#include "screen/sound.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/backends/headless/headless_backend.h"

namespace kamrel::screen {
namespace {

struct SoundTest : ::testing::Test {
  platform::HeadlessBackend backend;
  platform::Platform machine{backend, {}};
  HotKeySwitches switches;
  Sound sound{machine, switches};

  std::vector<std::uint16_t> Frequencies() const {
    std::vector<std::uint16_t> out;
    for (const auto& tone : backend.Tones()) out.push_back(tone.Hz);
    return out;
  }
};

TEST(NoteFrequency, EqualTemperedAndRoundedHalfToEven) {
  struct Case {
    std::uint16_t octave;
    std::uint8_t note;
    std::uint16_t hz;
  };
  for (const Case c : {Case{2, 1, 130}, Case{3, 1, 261}, Case{4, 1, 522}, Case{4, 4, 621},
                       Case{4, 12, 985}, Case{5, 1, 1044}}) {
    EXPECT_EQ(Sound::NoteFrequency(c.octave, c.note), c.hz) << c.octave << "/" << int(c.note);
  }
}

TEST(NoteFrequency, NotesAboveTheSpeakersWordStopAtItsTop) {
  EXPECT_EQ(Sound::NoteFrequency(10, 12), 63'066);  // the highest that still fits
  for (const auto& [octave, note] :
       {std::pair<std::uint16_t, std::uint8_t>{11, 1}, {15, 12}, {0, 255}, {65'535, 200}}) {
    EXPECT_EQ(Sound::NoteFrequency(octave, note), 65'535) << octave << "/" << int{note};
  }
}

TEST_F(SoundTest, NoteSoundsForItsDurationThenStops) {
  sound.PlayNote(4, 1, 70);
  EXPECT_EQ(Frequencies(), (std::vector<std::uint16_t>{522, 0}));
  EXPECT_EQ(backend.Tones().back().AtMs, 70);
  sound.PlayNote(4, 1, 0);  // a click
  EXPECT_EQ(backend.Tones().back().AtMs, 70);
}

TEST_F(SoundTest, WarningSignalIsThreeNotes) {
  sound.ErrorBeep(1);
  EXPECT_EQ(Frequencies(), (std::vector<std::uint16_t>{621, 0, 522, 0, 621, 0}));
  EXPECT_EQ(backend.NowMs(), 210);
}

TEST_F(SoundTest, GlideStopsShortOfItsEndAndLeavesTheSpeakerOn) {
  sound.Glide(700, 1000, 10);
  const auto hz = Frequencies();
  ASSERT_EQ(hz.size(), 30u);
  EXPECT_EQ(hz.front(), 700);
  EXPECT_EQ(hz.back(), 990);
  EXPECT_EQ(backend.NowMs(), 30);
}

// Where no tone can be heard, a glide takes its time and ends on its last
// tone as one that is heard does, but in one wait: the program does not
// wake for each of its steps.
TEST(SilentGlide, TakesItsTimeInOneWaitAndEndsOnItsLastTone) {
  struct Case {
    std::uint16_t from, to;
    std::int16_t step;
  };
  for (const Case c : {Case{750, 1, -1}, Case{700, 1000, 10}, Case{1200, 40, -40}, Case{5, 5, 1}}) {
    SCOPED_TRACE(c.from);
    HotKeySwitches switches;
    platform::HeadlessBackend heard;
    platform::Platform heard_machine{heard, {}};
    Sound{heard_machine, switches}.Glide(c.from, c.to, c.step);
    platform::HeadlessBackend::Options silent;
    silent.SpeakerAudible = false;
    platform::HeadlessBackend unheard(silent);
    platform::Platform unheard_machine{unheard, {}};
    Sound{unheard_machine, switches}.Glide(c.from, c.to, c.step);
    EXPECT_EQ(unheard.NowMs(), heard.NowMs());
    EXPECT_EQ(unheard_machine.SpeakerPort(), heard_machine.SpeakerPort());
    if (heard.Tones().empty()) {
      EXPECT_TRUE(unheard.Tones().empty());
      continue;
    }
    ASSERT_EQ(unheard.Tones().size(), 1u);
    EXPECT_EQ(unheard.Tones().back().Hz, heard.Tones().back().Hz);
    EXPECT_EQ(unheard.Tones().back().AtMs, heard.Tones().back().AtMs);
    EXPECT_EQ(unheard.Waits(), 1);
    EXPECT_EQ(heard.Waits(), static_cast<int>(heard.Tones().size()));
  }
}

TEST_F(SoundTest, EverythingIsSilentAndTakesNoTimeWhileSoundIsOff) {
  switches.SoundEnabled = 0;
  sound.PlayNote(4, 1, 500);
  sound.ErrorBeep(1);
  sound.Warble();
  sound.Glide(750, 1, -1);
  EXPECT_TRUE(backend.Tones().empty());
  EXPECT_EQ(backend.NowMs(), 0);
}

TEST_F(SoundTest, WarbleIsThreeRoundsOfThreeTones) {
  sound.Warble();
  EXPECT_EQ(Frequencies().size(), 10u);
  EXPECT_EQ(backend.NowMs(), 450);
  EXPECT_EQ(Frequencies().back(), 0);
}

}  // namespace
}  // namespace kamrel::screen
