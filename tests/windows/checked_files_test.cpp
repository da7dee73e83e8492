#include "windows/checked_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "base/cp437.h"
#include "base/key_codes.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::windows {
namespace {

using namespace kamrel::literals;
using platform::FileFault;
using testing::ScreenRow;
using testing::ScreenText;

constexpr std::uint16_t kRecord = 560;

struct CheckedFilesTest : ::testing::Test {
  CheckedFilesTest() : m({}, testing::ContextIn(dir)) { toolkit.windows.InitWindows(); }

  void Inject(const char* name, FileFault fault, std::uint32_t bytes = 0,
              std::uint32_t times = UINT32_MAX) {
    m.machine.Files().InjectFault({name, fault, bytes, times});
  }
  // Answers the next dialog with `key` at `at_ms`, keeping what it showed.
  void Answer(std::int64_t at_ms, std::uint8_t key) {
    m.backend.At(at_ms - 1, [this](platform::Platform&) { shown += ScreenText(m.machine); });
    m.backend.Char(at_ms, key);
  }
  std::vector<std::uint8_t> Record(std::uint8_t fill) {
    return std::vector<std::uint8_t>(kRecord, fill);
  }
  // The tones sounded so far, without the silences between them.
  std::vector<std::uint16_t> Heard() {
    std::vector<std::uint16_t> heard;
    for (const auto& tone : m.backend.Tones()) {
      if (tone.Hz != 0) heard.push_back(tone.Hz);
    }
    return heard;
  }

  testing::ScratchDir dir;
  testing::TestMachine m;
  toolkit::ToolkitModule& toolkit = m.Toolkit();
  CheckedFiles& files = toolkit.files;
  CheckedFile record;
  CheckedText text;
  std::string shown;  // the screens of the dialogs answered
};

TEST_F(CheckedFilesTest, RetryDialogForAMissingFileExplainsCode2) {
  std::string dump;
  m.backend.At(500, [&](platform::Platform&) { dump = testing::ScreenDump(m.machine, true); });
  m.backend.Char(600, 'n');
  EXPECT_FALSE(files.OpenCheckedFile(record, "KAMSCORE.DAT", 0, kRecord, "R"));
  testing::ExpectGolden("retry_dialog_missing_file", dump);
  EXPECT_EQ(files.IOError, 2);
  EXPECT_EQ(files.IOState, kIoFailed);
  EXPECT_EQ(files.ExtError, (platform::ExtendedErrorInfo{2, 8, 3, 2}));
  EXPECT_EQ(Heard(), (std::vector<std::uint16_t>{621, 522, 621}));  // before the question
  EXPECT_EQ(m.machine.Files().OpenHandles(), 0u);
}

// ---- Every failure in every report mode ----

struct FailureCase {
  const char* name;
  std::function<void(CheckedFilesTest&)> prepare;
  std::function<bool(CheckedFilesTest&)> act;
  std::string_view head;  // as the screen shows it
  std::uint16_t code;
  std::string_view explanation;  // the shipped text of the code
  bool system = true;            // a record-file call: the extended error is asked for
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"OpenOfAMissingFile", [](CheckedFilesTest&) {},
     [](CheckedFilesTest& t) {
       return t.files.OpenCheckedFile(t.record, "KAMSCORE.DAT", 0, kRecord, "R");
     },
     " Fehler beim Öffnen von \"KAMSCORE.DAT\" ", 2, "Datei nicht gefunden"},
    {"OpenInAMissingDirectory", [](CheckedFilesTest&) {},
     [](CheckedFilesTest& t) {
       return t.files.OpenCheckedFile(t.record, "daten/KAMSCORE.DAT", 0, kRecord, "R");
     },
     " Fehler beim Öffnen von \"daten/KAMSCORE.DAT\" ", 3,
     "Verzeichnis nicht gefunden: der Pfad stimmt nicht"},
    {"OpenWithAccessDenied",
     [](CheckedFilesTest& t) { t.Inject("KAMSCORE.DAT", FileFault::AccessDenied); },
     [](CheckedFilesTest& t) {
       return t.files.OpenCheckedFile(t.record, "KAMSCORE.DAT", 0, kRecord, "W");
     },
     " Fehler beim Öffnen von \"KAMSCORE.DAT\" ", 5,
     "Zugriff verweigert: schreibgeschützt, gesperrt oder ein Verzeichnis"},
    {"RecordOnAFullDisk",
     [](CheckedFilesTest& t) {
       ASSERT_TRUE(t.files.OpenCheckedFile(t.record, "KAMSCORE.DAT", 0, kRecord, "C"));
       t.Inject("KAMSCORE.DAT", FileFault::DiskFull, 100);
     },
     [](CheckedFilesTest& t) { return t.files.WriteRecord(t.record, t.Record(7)); },
     " Fehler beim Schreiben auf \"KAMSCORE.DAT\" ", 39, "Der Datenträger ist voll"},
    {"RecordReadShort",
     [](CheckedFilesTest& t) {
       t.dir.Put("KAMSCORE.DAT", std::string(kRecord, 'x'));
       ASSERT_TRUE(t.files.OpenCheckedFile(t.record, "KAMSCORE.DAT", 0, kRecord, "R"));
       t.Inject("KAMSCORE.DAT", FileFault::ShortRead, 100);
     },
     [](CheckedFilesTest& t) {
       std::vector<std::uint8_t> buffer(kRecord);
       return t.files.ReadRecord(t.record, buffer);
     },
     " Fehler beim Lesen von \"KAMSCORE.DAT\" ", 30, "Lesefehler auf dem Gerät"},
    {"RecordPositionBeyondWhatDosCanReach",
     [](CheckedFilesTest& t) {
       ASSERT_TRUE(t.files.OpenCheckedFile(t.record, "KAMSCORE.DAT", 0, kRecord, "C"));
     },
     [](CheckedFilesTest& t) { return t.files.SeekRecord(t.record, 0x7FFFFFFF); },
     " Fehler beim Suchen in \"KAMSCORE.DAT\" ", 25,
     "Suchfehler: diese Stelle der Datei ist nicht erreichbar"},
    {"DeleteOfAMissingFile", [](CheckedFilesTest&) {},
     [](CheckedFilesTest& t) { return t.files.DeleteCheckedFile("WEG.DAT"); },
     " Fehler beim Schließen von \"WEG.DAT\" ", 2, "Datei nicht gefunden"},
    {"LineOnAFullDisk",
     [](CheckedFilesTest& t) {
       ASSERT_TRUE(t.files.OpenCheckedText(t.text, "KAMSCORE.TXT", 80, 'W'));
       t.Inject("KAMSCORE.TXT", FileFault::DiskFull, 3);
     },
     [](CheckedFilesTest& t) { return t.files.WriteCheckedLine(t.text, "Platz 1", true); },
     " Fehler beim Schreiben auf \"KAMSCORE.TXT\" ", 101,
     "Schreibfehler: ist der Datenträger voll?", false},
    {"LineReadShort",
     [](CheckedFilesTest& t) {
       t.dir.Put("KAMSCORE.TXT", "Platz 1\n");
       t.Inject("KAMSCORE.TXT", FileFault::ShortRead, 2);
       ASSERT_TRUE(t.files.OpenCheckedText(t.text, "KAMSCORE.TXT", 80, 'R'));
     },
     [](CheckedFilesTest& t) {
       String255 line;
       return t.files.ReadCheckedLine(t.text, line, true);
     },
     " Fehler beim Lesen von \"KAMSCORE.TXT\" ", 100,
     "Lesefehler: die Datei ließ sich nicht weiterlesen", false},
    {"TextOpenOfAMissingFile", [](CheckedFilesTest&) {},
     [](CheckedFilesTest& t) { return t.files.OpenCheckedText(t.text, "FEHLT.TXT", 80, 'R'); },
     " Fehler beim Öffnen von \"FEHLT.TXT\" ", 2, "Datei nicht gefunden", false},
};

class ReportModeTest : public CheckedFilesTest,
                       public ::testing::WithParamInterface<std::tuple<FailureCase, std::uint8_t>> {
};

TEST_P(ReportModeTest, AFailureIsToldAsTheModeSaysAndGivesFalse) {
  const auto& [c, mode] = GetParam();
  c.prepare(*this);
  ASSERT_FALSE(HasFatalFailure());
  files.ReportMode = mode;
  const std::vector<std::uint8_t> before = testing::PageBytes(m.machine);
  const std::int64_t start = m.backend.NowMs();
  const std::size_t tones = Heard().size();
  if (mode == kReportDialog) Answer(start + 1000, 'n');

  EXPECT_FALSE(c.act(*this));
  EXPECT_EQ(files.IOState, kIoFailed);
  EXPECT_EQ(files.IOError, c.code);
  if (c.system) {
    EXPECT_EQ(files.ExtError, platform::DescribeDosError(c.code));
  }
  const std::string explained = std::string(c.explanation) + " (" + std::to_string(c.code) + ") ";
  if (mode == kReportDialog) {
    EXPECT_NE(shown.find(std::string(c.head)), std::string::npos) << shown;
    EXPECT_NE(shown.find(explained), std::string::npos) << shown;
    EXPECT_NE(shown.find("Versuch wiederholen (j/n) ? "), std::string::npos) << shown;
    EXPECT_EQ(Heard().size(), tones + 3);
    EXPECT_TRUE(testing::PageBytes(m.machine) == before);
  } else if (mode == kReportLine) {
    const std::string line = std::string(c.head) + ": " + explained;
    // at the cursor, wrapped at the window's edge
    EXPECT_EQ((ScreenRow(m.machine, 1) + ScreenRow(m.machine, 2)).substr(0, line.size()), line);
    EXPECT_EQ(m.backend.NowMs(), start);
  } else {
    EXPECT_TRUE(testing::PageBytes(m.machine) == before);
    EXPECT_EQ(m.backend.NowMs(), start);
    EXPECT_EQ(Heard().size(), tones);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportModeTest,
                         ::testing::Combine(::testing::ValuesIn(kFailures),
                                            ::testing::Values(kReportDialog, kReportLine,
                                                              kReportSilent, std::uint8_t{7})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_Mode" +
                                  std::to_string(std::get<1>(info.param));
                         });

// ---- Yes repeats the step ----

TEST_F(CheckedFilesTest, YesRepeatsTheOpenUntilTheFileCanBeHad) {
  dir.Put("KAMSCORE.DAT", std::string(2 * kRecord, 'x'));
  Inject("KAMSCORE.DAT", FileFault::AccessDenied, 0, 2);
  Answer(1000, 'j');
  Answer(2000, keys::kEnter);  // the default is yes
  EXPECT_TRUE(files.OpenCheckedFile(record, "KAMSCORE.DAT", 0, kRecord, "R"));
  EXPECT_EQ(files.IOState, kIoSuccess);
  EXPECT_EQ(files.IOError, 0);
  EXPECT_EQ(record.RecCount, 2);
  EXPECT_EQ(m.backend.PendingEvents(), 0u);
}

TEST_F(CheckedFilesTest, ARepeatedWriteWritesTheWholeLineOrRecordAgain) {
  ASSERT_TRUE(files.OpenCheckedText(text, "KAMSCORE.TXT", 80, 'W'));
  Inject("KAMSCORE.TXT", FileFault::DiskFull, 4, 1);
  Answer(1000, 'j');
  EXPECT_TRUE(files.WriteCheckedLine(text, "Platz 1", true));
  EXPECT_TRUE(files.CloseCheckedText(text));
  EXPECT_EQ(dir.Content("KAMSCORE.TXT"), "PlatPlatz 1\n");  // after what reached the file

  ASSERT_TRUE(files.OpenCheckedFile(record, "KAMSCORE.DAT", 0, 4, "C"));
  Inject("KAMSCORE.DAT", FileFault::DiskFull, 6, 1);
  const std::vector<std::uint8_t> first = {'a', 'b', 'c', 'd'}, second = {'e', 'f', 'g', 'h'};
  ASSERT_TRUE(files.WriteRecord(record, first));
  Answer(3000, 'j');
  EXPECT_TRUE(files.WriteRecord(record, second));  // at its own place again
  EXPECT_EQ(record.RecCount, 2);
  EXPECT_TRUE(files.CloseCheckedFile(record));
  EXPECT_EQ(dir.Content("KAMSCORE.DAT"), "abcdefgh");
}

// ---- Record files ----

struct OpenModeCase {
  const char* name;
  std::string_view mode;
  std::int32_t cur_rec, rec_count;  // after the open
  std::int32_t count_after_write;   // after one record written
  std::string_view content_after;   // of a file of five records "01234"
};
void PrintTo(const OpenModeCase& c, std::ostream* os) { *os << c.name; }

class OpenModeTest : public CheckedFilesTest, public ::testing::WithParamInterface<OpenModeCase> {};

TEST_P(OpenModeTest, ModeLettersChooseCreationAccessAndPosition) {
  const OpenModeCase& c = GetParam();
  dir.Put("REC.DAT", "01234");
  ASSERT_TRUE(files.OpenCheckedFile(record, "REC.DAT", 0, 1, c.mode));
  EXPECT_EQ(record.CurRec, c.cur_rec);
  EXPECT_EQ(record.RecCount, c.rec_count);
  const std::vector<std::uint8_t> x = {'x'};
  EXPECT_TRUE(files.WriteRecord(record, x));
  EXPECT_EQ(record.RecCount, c.count_after_write);
  EXPECT_TRUE(files.CloseCheckedFile(record));
  EXPECT_EQ(dir.Content("REC.DAT"), c.content_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenModeTest,
    ::testing::Values(OpenModeCase{"WriteStartsAtTheFirst", "W", 0, 5, 5, "x1234"},
                      OpenModeCase{"WriteAndAppendStartsAfterTheLast", "W+", 5, 5, 6, "01234x"},
                      OpenModeCase{"ReadWriteInAnyOrder", "+RW", 5, 5, 6, "01234x"},
                      OpenModeCase{"CreateEmptiesTheFile", "C", 0, 0, 1, "x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckedFilesTest, AFileOpenedForWritingOnlyRefusesReading) {
  dir.Put("REC.DAT", "01234");
  ASSERT_TRUE(files.OpenCheckedFile(record, "REC.DAT", 0, 1, "W"));
  files.ReportMode = kReportSilent;
  std::vector<std::uint8_t> buffer(1);
  EXPECT_FALSE(files.ReadRecord(record, buffer));
  EXPECT_EQ(files.IOError, platform::dos_error::kAccessDenied);
  files.ReportMode = kReportDialog;
  EXPECT_TRUE(files.CloseCheckedFile(record));
}

TEST_F(CheckedFilesTest, WriteCreatesAMissingFileAndAppendingGrowsIt) {
  ASSERT_TRUE(files.OpenCheckedFile(record, "NEU.DAT", 0, 2, "W+"));
  EXPECT_EQ(record.RecCount, 0);
  EXPECT_TRUE(files.WriteRecord(record, std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_TRUE(files.CloseCheckedFile(record));
  ASSERT_TRUE(files.OpenCheckedFile(record, "NEU.DAT", 0, 2, "W+"));
  EXPECT_EQ(record.CurRec, 1);
  EXPECT_TRUE(files.WriteRecord(record, std::vector<std::uint8_t>{'c', 'd'}));
  EXPECT_TRUE(files.CloseCheckedFile(record));
  EXPECT_EQ(dir.Content("NEU.DAT"), "abcd");
  EXPECT_EQ(record.Name, std::string_view("NEU.DAT"));  // the name keeps its case
}

TEST_F(CheckedFilesTest, ReadingPastTheLastRecordIsRefusedWithTheStopBox) {
  dir.Put("REC.DAT", "ab");
  ASSERT_TRUE(files.OpenCheckedFile(record, "REC.DAT", 0, 2, "R"));
  std::vector<std::uint8_t> buffer(2);
  ASSERT_TRUE(files.ReadRecord(record, buffer));
  EXPECT_TRUE(CheckedFiles::AtEndOfFile(record));
  Answer(100, ' ');
  EXPECT_FALSE(files.ReadRecord(record, buffer));
  EXPECT_NE(shown.find(" Fehler beim Lesen in REC.DAT : "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" Versuch, über Dateiende hinaus zu lesen ! "), std::string::npos);
  EXPECT_EQ(files.IOState, kIoFailed);
  EXPECT_EQ(record.CurRec, 1);
  EXPECT_TRUE(m.backend.Tones().empty());  // no system call failed: no warning signal
}

TEST_F(CheckedFilesTest, ATempFileHasAUniqueNameInItsDirectoryForItsOwnerOnly) {
  std::filesystem::create_directory(dir.Path() / "swap");
  CheckedFile other;
  ASSERT_TRUE(files.CreateTempFile(record, "swap/", 1, kRecord));
  ASSERT_TRUE(files.CreateTempFile(other, "swap/", 0, kRecord));
  EXPECT_EQ(record.Name.View().substr(0, 5), "swap/");
  EXPECT_NE(record.Name, other.Name);
  EXPECT_EQ(record.RecCount, 0);
  struct stat info {};
  ASSERT_EQ(::stat((dir / record.Name.View()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // the read-only bit is dropped
  EXPECT_TRUE(files.WriteRecord(record, Record(1)));
  EXPECT_TRUE(files.CloseCheckedFile(record));
  EXPECT_TRUE(files.CloseCheckedFile(other));
  EXPECT_TRUE(files.DeleteCheckedFile(record.Name));
  EXPECT_EQ(dir.Files(), std::vector<std::string>{std::string(other.Name.View())});
}

TEST(FileNamePartTest, TheNameAfterTheLastSlash) {
  struct Case {
    std::string_view path, name;
  };
  for (const Case& c :
       {Case{"./KAMa1b2c3", "KAMa1b2c3"}, Case{"a/b/c.dat", "c.dat"}, Case{"plain", "plain"},
        Case{"dir/", ""}, Case{"x/ein_sehr_langer_name.dat", "ein_sehr_lan"}}) {
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
  }
}

// ---- Text files ----

TEST_F(CheckedFilesTest, LinesLongerThanMaxLenAreCutBothWays) {
  ASSERT_TRUE(files.OpenCheckedText(text, "OUT.TXT", 5, 'w'));
  EXPECT_TRUE(files.WriteCheckedLine(text, "Platz 12", true));
  EXPECT_TRUE(files.WriteCheckedLine(text, "abc", false));
  EXPECT_TRUE(files.CloseCheckedText(text));
  EXPECT_EQ(dir.Content("OUT.TXT"), "Platz\nabc");

  ASSERT_TRUE(files.OpenCheckedText(text, "OUT.TXT", 3, 'r'));
  String255 line;
  EXPECT_TRUE(files.ReadCheckedLine(text, line, true));
  EXPECT_EQ(line, std::string_view("Pla"));
  EXPECT_TRUE(files.ReadCheckedLine(text, line, true));
  EXPECT_EQ(line, std::string_view("abc"));
  Answer(100, ' ');
  EXPECT_FALSE(files.ReadCheckedLine(text, line, true));
  EXPECT_NE(shown.find(" Fehler beim Lesen in OUT.TXT : "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" Versuch, über EoF hinaus zu lesen ! "), std::string::npos);
  EXPECT_EQ(files.IOState, kIoFailed);
  EXPECT_TRUE(files.CloseCheckedText(text));
}

TEST_F(CheckedFilesTest, AnUnknownTextModeFailsWithoutAWord) {
  for (std::uint8_t mode : {std::uint8_t{'A'}, std::uint8_t{'x'}, std::uint8_t{0}}) {
    files.IOError = 77;
    EXPECT_FALSE(files.OpenCheckedText(text, "KAMSCORE.TXT", 80, mode));
    EXPECT_EQ(files.IOError, 77);
  }
  EXPECT_FALSE(dir.Exists("KAMSCORE.TXT"));
  EXPECT_EQ(m.backend.NowMs(), 0);
}

TEST_F(CheckedFilesTest, FileExistsLooksWithoutAReport) {
  dir.Put("EMPTY.DAT", "");
  dir.Put("FULL.DAT", "x");
  std::filesystem::create_directory(dir.Path() / "DIR.DAT");
  struct Case {
    std::string_view name;
    bool exists, non_empty;
  };
  for (const Case& c : {Case{"FULL.DAT", true, true}, Case{"EMPTY.DAT", true, false},
                        Case{"MISSING.DAT", false, false}, Case{"DIR.DAT", false, false},
                        Case{"no/such/dir", false, false}}) {
    EXPECT_EQ(files.FileExists(c.name, false), c.exists) << c.name;
    EXPECT_EQ(files.FileExists(c.name, true), c.non_empty) << c.name;
  }
  EXPECT_EQ(m.backend.NowMs(), 0);
  EXPECT_EQ(m.machine.Files().OpenHandles(), 0u);
}

// ---- The reporter ----

TEST_F(CheckedFilesTest, ACodeWithoutTextIsShownByItsNumberAloneAndControlBytesAsGlyphs) {
  files.ReportMode = kReportLine;
  files.IOError = 222;
  files.ReportIOError("Lesen von "_cp, "A\bB\nC", "");
  EXPECT_EQ(files.IOState, kIoFailed);
  const std::string expected = " Fehler beim Lesen von \"A◘B◙C\" :  (222) ";
  EXPECT_EQ(ScreenRow(m.machine, 1).substr(0, expected.size()), expected);
  EXPECT_EQ(m.Screen().text.CursorY(), 2);  // the line end itself still ends the line
  EXPECT_EQ(toolkit.writer.ControlChars, 1);
}

TEST_F(CheckedFilesTest, NothingToReportIsSuccess) {
  files.IOError = 0;
  files.IOState = kIoFailed;
  files.ReportIOError("Lesen von "_cp, "X", "");
  EXPECT_EQ(files.IOState, kIoSuccess);
  EXPECT_EQ(m.backend.NowMs(), 0);
}

}  // namespace
}  // namespace kamrel::windows
