#include "platform/recording/recorded_game.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "tests/support/scratch_dir.h"

namespace kamrel::platform {
namespace {

namespace fs = std::filesystem;

const RecordingScope kScope = {.Variables = {"BLINKSWITCH", "CHECKSNOW"},
                               .Files = {"KAMSCORE.DAT"}};

RecordingHeader SampleHeader() {
  RecordingHeader header;
  header.ProgramVersion = "1.2";
  header.Seed = 0x0A1B2C3D;
  header.Start = {{1993, 12, 21}, {23, 59, 58, 99}};
  header.Display = kMonochromeDisplay;
  header.Mouse = true;
  header.SpeakerAudible = false;
  header.Arguments = {"/showadapter", "zwei"};
  header.Environment = {"BLINKSWITCH=hard"};
  header.Files = {{.Name = "KAMSCORE.DAT",
                   .What = CarriedFile::Kind::File,
                   .Bytes = std::string("\0\x01\xFF", 3)}};
  return header;
}

RecordedInput Key(std::int64_t at, std::uint16_t word, std::uint8_t shift = 0,
                  Hand from = Hand::Both) {
  return {.AtNs = at,
          .Input = {.What = MachineInput::Kind::Key, .Word = word, .Shift = shift, .From = from}};
}

const std::vector<RecordedInput> kInputs = {
    Key(1, 0x1C0D),
    Key(1, 0x4800, 0x20),  // two keys of one wait
    Key(2, 0x1177, 0, Hand::Left),
    Key(2, 0x1769, 0, Hand::Right),
    {.AtNs = 300'000'000'000,
     .Input = {.What = MachineInput::Kind::MouseMove, .Col = 79, .Row = 24}},
    {.AtNs = 300'000'000'001,
     .Input = {.What = MachineInput::Kind::MouseButton, .Right = true, .Pressed = true}},
    {.AtNs = kRecordingMaxNs, .Input = {.What = MachineInput::Kind::Break}},
};

std::string SampleBytes(const RecordedEnd& end = {.AtNs = kRecordingMaxNs, .ExitCode = 255}) {
  std::string bytes = EncodeHeader(SampleHeader());
  for (const RecordedInput& input : kInputs) bytes += EncodeInput(input);
  return bytes + EncodeEnd(end);
}

struct Read {
  bool Opened = false;
  std::string Error;
  RecordingHeader Header;
  std::vector<RecordedInput> Inputs;
  std::optional<RecordedEnd> End;
  std::string Damage;
};

Read ReadAll(std::string bytes) {
  RecordingReader reader;
  Read read;
  read.Opened = reader.Open(std::move(bytes), kScope, read.Error);
  if (!read.Opened) return read;
  read.Header = reader.Header();
  while (const auto input = reader.Next()) read.Inputs.push_back(*input);
  EXPECT_FALSE(reader.Next());  // and stays through
  read.End = reader.End();
  read.Damage = reader.Damage();
  return read;
}

TEST(RecordedGame, WhatIsWrittenReadsBackTheSame) {
  for (const bool outside : {false, true}) {
    const RecordedEnd end{.AtNs = kRecordingMaxNs, .FromOutside = outside, .ExitCode = 255};
    const Read read = ReadAll(SampleBytes(end));
    ASSERT_TRUE(read.Opened) << read.Error;
    EXPECT_EQ(read.Header, SampleHeader());
    EXPECT_EQ(read.Inputs, kInputs);
    EXPECT_EQ(read.End, end);
    EXPECT_EQ(read.Damage, "");
  }
}

// A recording of the first format, from before keys had hands: its keys
// read as typed by one player with both hands.
TEST(RecordedGame, TheFirstFormatIsStillRead) {
  RecordingHeader header = SampleHeader();
  header.Format = 1;
  const std::string bytes =
      EncodeHeader(header) + EncodeInput(Key(7, 0x1177, 0, Hand::Left), 1) + EncodeEnd({.AtNs = 8});
  EXPECT_EQ(bytes.size(), EncodeHeader(header).size() + 1 + 1 + 3 + EncodeEnd({.AtNs = 8}).size());
  const Read read = ReadAll(bytes);
  ASSERT_TRUE(read.Opened) << read.Error;
  EXPECT_EQ(read.Inputs, std::vector<RecordedInput>{Key(7, 0x1177)});
  EXPECT_EQ(read.Damage, "");
}

// A header that cannot be used is refused as a whole, with a German reason
// that reads after the file's name.
TEST(RecordedGame, BadHeadersAreRefused) {
  const std::string good = EncodeHeader(SampleHeader());
  const auto with = [](auto change) {
    RecordingHeader header = SampleHeader();
    change(header);
    return EncodeHeader(header);
  };
  const std::size_t format_at = 8;
  std::string future = good;
  future[format_at] = 3;
  std::string huge_file = with([](RecordingHeader&) {});
  const std::size_t size_at = huge_file.size() - 3 - 4;
  huge_file.replace(size_at, 4, "\xFF\xFF\xFF\x7F", 4);
  std::string unknown_kind = good;
  unknown_kind[size_at - 1] = 3;

  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"empty", "", "ist keine KAMREL-Aufzeichnung"},
      {"a text file", "KAMREL 1.2\n", "ist keine KAMREL-Aufzeichnung"},
      {"magic only", good.substr(0, 8), "endet mitten im Kopf der Aufzeichnung"},
      {"a later format", future,
       "hat das Aufzeichnungsformat 3; dieses Programm liest die Formate 1 bis 2"},
      {"cut in the version", good.substr(0, 12), "endet mitten im Kopf der Aufzeichnung"},
      {"cut before the files", good.substr(0, good.size() - 13),
       "endet mitten im Kopf der Aufzeichnung"},
      {"cut in the file", good.substr(0, good.size() - 1), "endet mitten im Kopf der Aufzeichnung"},
      {"no 30 February", with([](RecordingHeader& h) {
         h.Start.Date = {1994, 2, 30};
       }),
       "hat einen beschädigten Kopf (Startzeit)"},
      {"hour 24", with([](RecordingHeader& h) { h.Start.Time.Hour = 24; }),
       "hat einen beschädigten Kopf (Startzeit)"},
      // Beyond what the program's clock can count in nanoseconds.
      {"the year 2262", with([](RecordingHeader& h) { h.Start.Date.Year = 2262; }),
       "hat einen beschädigten Kopf (Startzeit)"},
      {"the year 65535", with([](RecordingHeader& h) { h.Start.Date.Year = 65535; }),
       "hat einen beschädigten Kopf (Startzeit)"},
      {"the year 1969", with([](RecordingHeader& h) { h.Start.Date.Year = 1969; }),
       "hat einen beschädigten Kopf (Startzeit)"},
      {"a display of no rows", with([](RecordingHeader& h) { h.Display.Rows = 0; }),
       "hat einen beschädigten Kopf (Anzeige)"},
      {"an unknown adapter",
       with([](RecordingHeader& h) { h.Display.Card = static_cast<Adapter>(9); }),
       "hat einen beschädigten Kopf (Anzeige)"},
      {"a graphics mode", with([](RecordingHeader& h) { h.Display.Mode = 0x13; }),
       "hat einen beschädigten Kopf (Anzeige)"},
      {"a variable out of scope",
       with([](RecordingHeader& h) { h.Environment = {"MSGPATH=/etc"}; }),
       "hat einen beschädigten Kopf (Umgebung)"},
      {"a variable without value", with([](RecordingHeader& h) { h.Environment = {"CHECKSNOW"}; }),
       "hat einen beschädigten Kopf (Umgebung)"},
      {"a variable twice", with([](RecordingHeader& h) {
         h.Environment = {"CHECKSNOW=TRUE", "CHECKSNOW=no"};
       }),
       "hat einen beschädigten Kopf (Umgebung)"},
      {"a file outside the directory",
       with([](RecordingHeader& h) { h.Files[0].Name = "../KAMSCORE.DAT"; }),
       "hat einen beschädigten Kopf (Dateien)"},
      {"a file twice", with([](RecordingHeader& h) { h.Files.push_back(h.Files[0]); }),
       "hat einen beschädigten Kopf (Dateien)"},
      {"a huge file", huge_file, "hat einen beschädigten Kopf (Dateien)"},
      {"a file of unknown kind", unknown_kind, "hat einen beschädigten Kopf (Dateien)"},
  };
  for (const auto& c : cases) {
    const Read read = ReadAll(c.bytes);
    EXPECT_FALSE(read.Opened) << c.what;
    EXPECT_EQ(read.Error, c.error) << c.what;
  }
}

// A recording that breaks off (a run that died) ends its inputs where it
// does; what came before stands.
TEST(RecordedGame, ACutRecordingEndsWhereItBreaksOff) {
  const std::string header = EncodeHeader(SampleHeader());
  const std::string first = EncodeInput(Key(5'000, 0x1E61));
  const std::size_t at = header.size() + first.size();
  const struct {
    const char* what;
    std::string rest;
    std::string damage;
  } cases[] = {
      {"no end mark", "", "bricht nach " + std::to_string(at) + " Bytes ohne Endmarke ab"},
      {"a cut key", EncodeInput(Key(6'000, 0x1E61)).substr(0, 4),
       "bricht nach " + std::to_string(at + 4) + " Bytes mitten in einem Eintrag ab"},
      {"a cut time", std::string("\x01\x80", 2),
       "bricht nach " + std::to_string(at + 2) + " Bytes mitten in einem Eintrag ab"},
      {"a cut end mark", EncodeEnd({.AtNs = 6'000}).substr(0, 3),
       "bricht nach " + std::to_string(at + 3) + " Bytes mitten in einem Eintrag ab"},
  };
  for (const auto& c : cases) {
    const Read read = ReadAll(header + first + c.rest);
    ASSERT_TRUE(read.Opened) << c.what << ": " << read.Error;
    EXPECT_EQ(read.Inputs, std::vector<RecordedInput>{Key(5'000, 0x1E61)}) << c.what;
    EXPECT_FALSE(read.End) << c.what;
    EXPECT_EQ(read.Damage, c.damage) << c.what;
  }
}

// Damage anywhere is found before the first input is played, so that a
// replay never waits for an input whose time is damaged: the recording is
// refused, naming where the damage is.
TEST(RecordedGame, ARecordingDamagedAnywhereIsRefusedAtOnce) {
  const std::string header = EncodeHeader(SampleHeader());
  const std::string first = EncodeInput(Key(5'000, 0x1E61));
  const std::string end = EncodeEnd({.AtNs = 3'600'000'000'000});
  const std::size_t at = header.size() + first.size();
  const std::string where = "ist ab Byte " + std::to_string(at) + " beschädigt ";
  // An input stamped an hour late: the next one goes back in time.
  const std::string late = EncodeInput(Key(3'600'000'005'000, 0x1E61));
  const struct {
    const char* what;
    std::string rest;
    std::string error;
  } cases[] = {
      {"a time of ten bytes", std::string("\x02\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 11),
       where + "(unlesbare Zeit)"},
      {"an unknown kind", std::string("\x07\x01", 2), where + "(unbekannte Art von Eingabe 7)"},
      {"a time going back", EncodeInput(Key(4'999, 0x1E61)), where + "(die Zeit läuft rückwärts)"},
      {"a time past a day", EncodeInput(Key(kRecordingMaxNs + 1, 0x1E61)),
       where + "(Zeit jenseits von 24 Stunden)"},
      {"an unknown button", std::string("\x04\x90\x4E\x08", 4), where + "(unbekannte Maustaste)"},
      {"an unknown hand", std::string("\x01\x90\x4E\x61\x1E\x00\x03", 7),
       where + "(unbekannte Hand)"},
      {"an unknown end", std::string("\xFF\x90\x4E\x02\x00", 5),
       where + "(unbekannte Art des Endes)"},
      {"bytes after the end", end + "x",
       "ist ab Byte " + std::to_string(at + end.size()) + " beschädigt (Daten nach der Endmarke)"},
      {"a time an hour late", late + EncodeInput(Key(6'000, 0x1E61)) + end,
       "ist ab Byte " + std::to_string(at + late.size()) +
           " beschädigt (die Zeit läuft rückwärts)"},
  };
  for (const auto& c : cases) {
    const Read read = ReadAll(header + first + c.rest);
    EXPECT_FALSE(read.Opened) << c.what;
    EXPECT_EQ(read.Error, c.error) << c.what;
  }
}

// Until the fuzz driver runs the reader's fuzz target, random bytes and
// random changes to a good recording: the reader answers every one and
// always comes to an end.
TEST(RecordedGame, RandomBytesAreAnsweredAndEnd) {
  std::mt19937 random(437);
  const std::string good = SampleBytes();
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = good;
    if (round % 3 == 0) {
      bytes.resize(random() % 64);
      for (char& c : bytes) c = static_cast<char>(random());
      if (round % 2 == 0) bytes.replace(0, std::min<std::size_t>(8, bytes.size()), good, 0, 8);
    } else {
      for (int i = 0, n = 1 + static_cast<int>(random() % 4); i < n; ++i) {
        bytes[random() % bytes.size()] = static_cast<char>(random());
      }
      bytes.resize(random() % (bytes.size() + 1));
    }
    RecordingReader reader;
    std::string error;
    if (!reader.Open(bytes, kScope, error)) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    std::size_t inputs = 0;
    while (reader.Next()) ASSERT_LE(++inputs, bytes.size());
    EXPECT_NE(reader.End().has_value(), !reader.Damage().empty());
  }
}

class RecordingFiles : public ::testing::Test {
 protected:
  testing::ScratchDir dir_;
  std::string error_;
};

// An old recording stays whole until the new one is finished; a run that
// dies leaves the new one, readable, beside it.
TEST_F(RecordingFiles, TheWriterPutsTheFileInPlaceOnlyAtTheEnd) {
  const std::string path = dir_ / "spiel.rec";
  dir_.Put("spiel.rec", "alt");
  RecordingWriter writer;
  ASSERT_TRUE(writer.Open(path, error_)) << error_;
  writer.Begin(SampleHeader());
  writer.Add(kInputs[0]);
  EXPECT_EQ(dir_.Content("spiel.rec"), "alt");
  const Read cut = ReadAll(dir_.Content("spiel.rec.part"));
  ASSERT_TRUE(cut.Opened) << cut.Error;
  EXPECT_EQ(cut.Inputs, std::vector<RecordedInput>{kInputs[0]});

  writer.Finish({.AtNs = 9, .ExitCode = 0});
  EXPECT_EQ(writer.Failure(), "");
  EXPECT_FALSE(dir_.Exists("spiel.rec.part"));
  const Read whole = ReadAll(dir_.Content("spiel.rec"));
  ASSERT_TRUE(whole.Opened) << whole.Error;
  EXPECT_EQ(whole.End, (RecordedEnd{.AtNs = 9}));
}

TEST_F(RecordingFiles, TheWriterSaysWhatFails) {
  RecordingWriter nowhere;
  EXPECT_FALSE(nowhere.Open(dir_ / "fehlt/spiel.rec", error_));
  EXPECT_EQ(error_, (dir_ / "fehlt/spiel.rec.part") + " lässt sich nicht anlegen: nicht gefunden");

  RecordingWriter abandoned;
  ASSERT_TRUE(abandoned.Open(dir_ / "spiel.rec", error_));
  abandoned.Abandon();
  EXPECT_TRUE(dir_.Files().empty());

  RecordingWriter blocked;
  ASSERT_TRUE(blocked.Open(dir_ / "block", error_));
  fs::create_directory(dir_ / "block");
  fs::create_directory(dir_ / "block/inhalt");
  blocked.Finish({});
  EXPECT_EQ(blocked.Failure().find((dir_ / "block.part") + " lässt sich nicht in " +
                                   (dir_ / "block") + " umbenennen: "),
            0u)
      << blocked.Failure();
}

TEST_F(RecordingFiles, ReadingSaysWhyAFileCannotBeRead) {
  RecordingReader reader;
  EXPECT_FALSE(reader.Load(dir_ / "fehlt.rec", kScope, error_));
  EXPECT_EQ(error_, "lässt sich nicht lesen: nicht gefunden");
  EXPECT_FALSE(reader.Load(dir_.Path().string(), kScope, error_));
  EXPECT_EQ(error_, "lässt sich nicht lesen: ist ein Verzeichnis");
  dir_.Put("gross.rec", std::string(kRecordingMaxBytes + 1, 'x'));
  EXPECT_FALSE(reader.Load(dir_ / "gross.rec", kScope, error_));
  EXPECT_EQ(error_, "ist zu groß für eine Aufzeichnung (höchstens 16 MiB)");
}

// A recording carries the scope's variables and files as the run found
// them, and a replay gets them back in a directory of its own.
TEST_F(RecordingFiles, TheProcessIsCarriedToTheReplay) {
  dir_.Put("KAMSCORE.DAT", std::string("\0\x14", 2));
  ProcessContext run;
  run.Arguments = {"/ShowAdapter"};
  run.Environment = {"HOME=/root", "CHECKSNOW=TRUE", "CHECKSNOWS=x", "MSGPATH=/data"};
  run.WorkingDirectory = dir_.Path().string();
  const RecordingHeader header = DescribeProcess(run, kScope);
  EXPECT_EQ(header.Arguments, run.Arguments);
  EXPECT_EQ(header.Environment, std::vector<std::string>{"CHECKSNOW=TRUE"});
  ASSERT_EQ(header.Files.size(), 1u);
  EXPECT_EQ(header.Files[0].Bytes, std::string("\0\x14", 2));

  fs::remove(dir_ / "KAMSCORE.DAT");
  fs::create_directory(dir_ / "KAMSCORE.DAT");
  EXPECT_EQ(DescribeProcess(run, kScope).Files[0].What, CarriedFile::Kind::Directory);
  fs::remove(dir_ / "KAMSCORE.DAT");
  EXPECT_TRUE(DescribeProcess(run, kScope).Files.empty());
  dir_.Put("KAMSCORE.DAT", std::string(kCarriedFileMaxBytes + 1, 'x'));
  EXPECT_TRUE(DescribeProcess(run, kScope).Files.empty());  // no high-score file is that big

  ProcessContext live;
  live.Environment = {"CHECKSNOW=no", "BLINKSWITCH=hard", "MSGPATH=/live"};
  std::string where;
  {
    ReplayDirectory replay;
    ASSERT_TRUE(replay.Make(header.Files, error_)) << error_;
    where = replay.Path();
    const ProcessContext process = ReplayProcess(header, live, kScope, replay.Path());
    EXPECT_EQ(process.Arguments, run.Arguments);
    EXPECT_EQ(process.Environment, (std::vector<std::string>{"MSGPATH=/live", "CHECKSNOW=TRUE"}));
    EXPECT_EQ(process.WorkingDirectory, replay.Path());
    EXPECT_EQ(process.RandomSeed, header.Seed);
    std::ifstream carried(replay.Path() + "/KAMSCORE.DAT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(carried), {}), std::string("\0\x14", 2));
  }
  EXPECT_FALSE(fs::exists(where));
}

// A replay killed outright (SIGKILL) leaves its directory behind; the next
// replay of the same user removes it once nothing in it has changed for a
// few seconds. Directories in use, young ones, other users' and names
// that only look alike stay.
TEST(ReplayDirectoryTest, TheNextReplayRemovesTheDirectoriesOfKilledRuns) {
  namespace fs = std::filesystem;
  const testing::ScratchDir temp;
  const char* const saved = std::getenv("TMPDIR");
  const std::string saved_value = saved != nullptr ? saved : "";
  ASSERT_EQ(setenv("TMPDIR", temp.Path().c_str(), 1), 0);
  const auto killed = [] {
    int made[2];
    if (pipe(made) != 0) return std::string();
    const pid_t child = fork();
    if (child == 0) {
      ReplayDirectory directory;
      std::string error;
      directory.Make({}, error);
      [[maybe_unused]] const ssize_t n =
          write(made[1], directory.Path().data(), directory.Path().size());
      close(made[1]);
      pause();
      _exit(0);
    }
    close(made[1]);
    std::string path(4096, '\0');
    const ssize_t n = read(made[0], path.data(), path.size());
    close(made[0]);
    path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return path;
  };
  const std::string old_killed = killed();
  const std::string young_killed = killed();
  ASSERT_FALSE(old_killed.empty());
  ASSERT_TRUE(fs::exists(fs::path(old_killed) / ReplayDirectory::kLockName));
  ReplayDirectory living;
  std::string error;
  ASSERT_TRUE(living.Make({}, error)) << error;
  // Killed before its lock was made.
  const fs::path unlocked = temp.Path() / "kamrel-replay-AbC123";
  fs::create_directory(unlocked);
  const fs::path look_alike = temp.Path() / "kamrel-replay-notes";
  fs::create_directory(look_alike);
  const fs::path others = temp.Path() / "kamrel-replay-xYz789";
  fs::create_directory(others);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
  }
  for (const fs::path& dir :
       {fs::path(old_killed), fs::path(living.Path()), unlocked, look_alike, others}) {
    fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  }

  ReplayDirectory next;
  ASSERT_TRUE(next.Make({}, error)) << error;
  EXPECT_FALSE(fs::exists(old_killed));
  EXPECT_FALSE(fs::exists(unlocked));
  EXPECT_TRUE(fs::exists(young_killed)) << "maybe not locked yet";
  EXPECT_TRUE(fs::exists(living.Path()));
  EXPECT_TRUE(fs::exists(look_alike));
  EXPECT_EQ(fs::exists(others), geteuid() == 0) << "not root, the test's own";
  fs::remove_all(young_killed);
  if (saved != nullptr) {
    setenv("TMPDIR", saved_value.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace kamrel::platform
