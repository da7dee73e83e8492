/*
 * Checks how FILEIO.ERR is parsed, how its faults are shown, where it is looked for and when it is
 * loaded. The parser tests go through ErrorTextsTest::Load, which writes the file, schedules
 * screen captures and keys, runs LoadErrorTexts and works out the number of boxes from the events
 * left over; Contents then turns the list into pairs to compare. The lookup and start-up tests
 * prepare directories and environment first and let InitWindows do the search. A box blocks until
 * a key arrives, so keys have to be scheduled before the call that may open it.
 */
#include "windows/error_texts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen_dump.h"
#include "tests/support/test_machine.h"

namespace kamrel::windows {
namespace {

using namespace kamrel::literals;
using Texts = std::vector<std::pair<std::uint16_t, std::string>>;

// A program started in `dir`, with `environment` and with `data` as its
// installed data directory, its windows open as the game opens them.
struct Program {
  // InitWindows also loads the error texts, so files and environment must be ready before a
  // Program is built. The mode is silent around that call because, with no file to be found,
  // dialog mode would open a question that waits for a key.
  explicit Program(const testing::ScratchDir& dir, std::vector<std::string> environment = {},
                   std::vector<std::string> data = {})
      : m({}, Context(dir, std::move(environment), std::move(data))) {
    files.ReportMode = kReportSilent;
    toolkit.windows.InitWindows();
    files.ReportMode = kReportDialog;
  }

  // Static, because it runs in the initialiser of `m`, before the members exist. It replaces the
  // data directories that ContextIn gave, so a Program with default arguments has no installed
  // file to fall back on.
  static platform::ProcessContext Context(const testing::ScratchDir& dir,
                                          std::vector<std::string> environment,
                                          std::vector<std::string> data) {
    platform::ProcessContext context = testing::ContextIn(dir);
    context.Environment = std::move(environment);
    context.DataDirectories = std::move(data);
    return context;
  }

  // Has to come before the references below, which are bound in order of declaration, starting
  // from this machine.
  testing::TestMachine m;
  toolkit::ToolkitModule& toolkit = m.Toolkit();
  CheckedFiles& files = toolkit.files;
  IoErrorTexts& texts = toolkit.error_texts;
};

// Probes every possible code, so the pairs come out in ascending order whatever their order in the
// file, and expected lists have to be sorted the same way. A null list and an empty one both give
// no pairs.
Texts Contents(const ErrorTextList* list) {
  Texts all;
  if (list == nullptr) return all;
  // The counter is wider than a code: a 16-bit one would wrap from 65535 to 0 and the loop would
  // not end.
  for (std::uint32_t code = 0; code <= 65535; ++code) {
    if (const ErrorTextRec* r = list->Find(static_cast<std::uint16_t>(code))) {
      all.emplace_back(r->Code, r->Text);
    }
  }
  return all;
}

struct ErrorTextsTest : ::testing::Test {
  testing::ScratchDir dir;
  Program p{dir};
  std::string shown;  // the stop boxes answered

  // Loads `content` as FILEIO.ERR of the current directory; in dialog mode
  // each stop box is looked at and answered.
  std::unique_ptr<ErrorTextList> Load(std::string_view content, std::uint8_t mode,
                                      int* boxes = nullptr) {
    dir.Put("FILEIO.ERR", content);
    p.files.ReportMode = mode;
    // No more boxes than lines, and one more for a failed read.
    const int keys = mode == kReportDialog
                         ? static_cast<int>(std::count(content.begin(), content.end(), '\n') +
                                            std::count(content.begin(), content.end(), '\r')) +
                               3
                         : 0;
    const std::int64_t start = p.m.backend.NowMs();
    // Each round schedules two events, a capture and, one millisecond later, the key, so the
    // capture still sees the box that the key answers. Times count from the present clock, since a
    // test may call Load repeatedly.
    for (int i = 1; i <= keys; ++i) {
      p.m.backend.At(start + 100 * i - 1, [this](platform::Platform& machine) {
        shown += testing::ScreenText(machine);
      });
      p.m.backend.Char(start + 100 * i, 'n');  // no retry; any key for a stop box
    }
    std::unique_ptr<ErrorTextList> list;
    p.texts.LoadErrorTexts(list, "", kErrorTextFile);
    // A box waits for one key and so uses up one pair of events. For " 2\nx\n" there are 2 + 3 = 5
    // keys; one box leaves 8 events pending, and 5 - 8 / 2 = 1. This has to be computed before the
    // loop below drains the script.
    if (boxes != nullptr) *boxes = keys - static_cast<int>(p.m.backend.PendingEvents() / 2);
    while (p.m.backend.PendingEvents() > 0) p.m.machine.Delay(100);  // the rest of the script
    // The drained keys have landed in the buffer; left there, they could answer the boxes of the
    // next Load at once.
    p.m.machine.KeyBuffer().Clear();
    return list;
  }
};

struct ParseCase {
  const char* name;
  std::string content;
  Texts texts;
  int faults;  // stop boxes of malformed code lines
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ErrorTextsParseTest : public ErrorTextsTest,
                            public ::testing::WithParamInterface<ParseCase> {};

// Loads the same bytes twice, silently and then with boxes, because the report mode may change
// what is shown but not which texts are kept.
TEST_P(ErrorTextsParseTest, PairsOfCodeAndText) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(Contents(Load(c.content, kReportSilent).get()), c.texts);
  int boxes = 0;
  EXPECT_EQ(Contents(Load(c.content, kReportDialog, &boxes).get()), c.texts);
  EXPECT_EQ(boxes, c.faults);
}

// 45 characters more than a text holds. The excess is thrown away: taken as the next line it would
// be a malformed code, and the case expects no fault.
const std::string kLong(300, 'x');

// A malformed code line still takes the text after it, under code 1, and a later text replaces an
// earlier one. In NoDigitsAreMalformed, "abc", "$" and "-5" are three faults, x, y and z all go to
// code 1, and z remains. An empty line is skipped, while a line of spaces counts as a text and is
// trimmed to nothing. ControlBytesAreText gives explicit lengths because a plain literal would end
// at its zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTextsParseTest,
    ::testing::Values(
        ParseCase{"TextWithoutItsOuterSpaces", "2\n   Datei fehlt   \n", {{2, "Datei fehlt"}}, 0},
        ParseCase{"HexInEitherCase", "$66\nx\n$fF\ny\n", {{102, "x"}, {255, "y"}}, 0},
        ParseCase{"APlusBeforeTheDigits", "+7\nplus\n$+A\nhex\n", {{7, "plus"}, {10, "hex"}}, 0},
        ParseCase{"ACommentAfterTheNumber", "2 Datei\nx\n39;voll\ny\n", {{2, "x"}, {39, "y"}}, 0},
        ParseCase{"EmptyLinesAnywhere", "\n\n2\n\n\nx\n\n", {{2, "x"}}, 0},
        ParseCase{"ATrailingCodeIsDropped", "2\nx\n3\n", {{2, "x"}}, 0},
        ParseCase{"TheLastOfTwoPairsWins", "2\nalt\n5\nf\n2\nneu\n", {{2, "neu"}, {5, "f"}}, 0},
        ParseCase{"ABlankBeforeTheDigitsIsMalformed", " 2\nx\n", {{1, "x"}}, 1},
        ParseCase{"AboveTheRangeIsMalformed", "65536\nx\n65535\ny\n", {{1, "x"}, {65535, "y"}}, 1},
        ParseCase{"NoDigitsAreMalformed", "abc\nx\n$\ny\n-5\nz\n", {{1, "z"}}, 3},
        ParseCase{"ATextOfSpacesIsEmpty", "2\n   \n", {{2, ""}}, 0},
        ParseCase{"EveryKindOfLineEnd",
                  "2\r\nzwei\r3\ndrei\n\r4\r\nvier",
                  {{2, "zwei"}, {3, "drei"}, {4, "vier"}},
                  0},
        ParseCase{
            "LongLinesAreCut", "2\n" + kLong + "\n3\ny", {{2, kLong.substr(0, 255)}, {3, "y"}}, 0},
        ParseCase{"ControlBytesAreText",
                  std::string("2\n\x01\x08\x00\x1b\xff\x1a\n", 9),
                  {{2, std::string("\x01\x08\x00\x1b\xff\x1a", 6)}},
                  0},
        ParseCase{"AnEmptyFileLoadsNothing", "", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ErrorTextsTest, AMalformedLineIsShownWithItsNumberAndItsBytesAsGlyphs) {
  const std::vector<std::uint8_t> before = testing::PageBytes(p.m.machine);
  // The empty third line counts too, which makes the bad code line number 4.
  Load("2\nx\n\n 5 kaputt\x08\t!\ny\n", kReportDialog);
  EXPECT_NE(shown.find(" E/A-Fehlertexte in FILEIO.ERR fehlerhaft "), std::string::npos) << shown;
  // The backspace shows as its glyph; the tab takes one cell.
  EXPECT_NE(shown.find(" Zeile 4: \" 5 kaputt◘ !\""), std::string::npos) << shown;
  EXPECT_TRUE(testing::PageBytes(p.m.machine) == before);
  EXPECT_EQ(p.toolkit.writer.ControlChars, 1);
  EXPECT_EQ(p.toolkit.writer.TabWidth, 8);
}

TEST_F(ErrorTextsTest, AnOverlongMalformedLineIsCutToFitItsBox) {
  Load(std::string(300, '#') + "\nx\n", kReportDialog);
  // The box has 78 columns for the line: 11 up to and including the quote, 64 of the 300
  // characters and 3 dots. The closing quote is dropped, so the frame follows the dots directly.
  const std::string cut = " Zeile 1: \"" + std::string(78 - 11 - 3, '#') + "...";
  EXPECT_NE(shown.find(cut + "║"), std::string::npos) << shown;
}

TEST_F(ErrorTextsTest, AFailedReadKeepsWhatCameBeforeAndClosesTheFile) {
  const std::string padding(5000, '\n');
  // The first pair ends at byte 6 and the padding pushes the second to byte 5007, so 4100 lies
  // between them and no line of text is split.
  p.m.machine.Files().InjectFault({"FILEIO.ERR", platform::FileFault::ShortRead, 4100});
  std::unique_ptr<ErrorTextList> list = Load("2\nzwei\n" + padding + "3\ndrei\n", kReportDialog);
  EXPECT_NE(shown.find(" Fehler beim Lesen von \"FILEIO.ERR\" "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" Fehler beim Lesen der Fehlertexte aus FILEIO.ERR ! "), std::string::npos)
      << shown;
  EXPECT_EQ(Contents(list.get()), (Texts{{2, "zwei"}}));
  EXPECT_EQ(p.m.machine.Files().OpenHandles(), 0u);
}

// An entry has at most 20 bytes, so 6,000,000 bytes hold at least 300,000 entries and each code
// from 0 to 65535 comes up several times, the later text replacing the earlier. The mode is silent
// because each malformed code would otherwise want a box answered.
TEST_F(ErrorTextsTest, AFileOfManyMegabytesHoldsOneTextPerCode) {
  std::string huge;
  for (std::uint32_t i = 0; huge.size() < 6'000'000; ++i) {
    huge += std::to_string(i % 70000) + "\n  Text " + std::to_string(i) + "\n";
  }
  huge += std::string(3'000'000, 'z');  // one line with no end
  std::unique_ptr<ErrorTextList> list = Load(huge, kReportSilent);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Size(), 65536u);  // codes over 65535 went to code 1
  EXPECT_EQ(p.m.machine.Files().OpenHandles(), 0u);
}

// Random bytes, biased towards what the format is made of.
std::string RandomFile(std::mt19937& random) {
  static constexpr std::string_view kParts[] = {"\n", "\r\n",  "\r",    " ",   "$",  "+",  "0",
                                                "7",  "65535", "99999", "$fF", "\t", "\b", "Text"};
  std::string bytes;
  const std::size_t length = random() % 3000;
  while (bytes.size() < length) {
    // One step in three adds a byte of any value, the others a whole token; evenly drawn bytes
    // would seldom form a code line.
    if (random() % 3 == 0) {
      bytes += static_cast<char>(random() % 256);
    } else {
      bytes += kParts[random() % std::size(kParts)];
    }
  }
  return bytes;
}

TEST_F(ErrorTextsTest, RandomFilesLoadWithoutHarm) {
  // The fixed seed gives the same files on every run, so the round number printed on failure is
  // enough to find the file again.
  std::mt19937 random(1993);
  const std::vector<std::uint8_t> before = testing::PageBytes(p.m.machine);
  int shown_boxes = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = RandomFile(random);
    const std::uint8_t mode = round % 10 == 0 ? kReportDialog : kReportSilent;
    int boxes = 0;
    std::unique_ptr<ErrorTextList> list = Load(bytes, mode, &boxes);
    const Texts all = Contents(list.get());
    for (const auto& [code, text] : all) {
      ASSERT_LE(text.size(), 255u) << round;
      ASSERT_TRUE(text.empty() || (text.front() != ' ' && text.back() != ' ')) << round;
    }
    // Whatever the bytes were, a load leaves no open file, the writer's setting and the page as
    // before, and no box on the window stack. ASSERT stops at the first bad round, since later
    // rounds would start from the state it left.
    ASSERT_EQ(p.m.machine.Files().OpenHandles(), 0u) << round;
    ASSERT_EQ(p.toolkit.writer.ControlChars, 1) << round;
    ASSERT_TRUE(testing::PageBytes(p.m.machine) == before) << round;
    ASSERT_EQ(p.toolkit.windows.TopWindow->Handle, 0) << round;
    shown_boxes += boxes;
  }
  EXPECT_GT(shown_boxes, 0);  // the faults were shown, not only counted
}

// ---- Where the file is found ----

struct LookupCase {
  const char* name;
  // No value means no file in that place; an empty string means a file of zero bytes, which the
  // search passes over as well.
  std::optional<std::string> in_msgpath, in_current, in_data;  // the file's content there
  bool msgpath_set;
  std::string found;  // the text of code 2 after start-up; "" for none
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ErrorTextsLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ErrorTextsLookupTest, MsgPathThenTheCurrentDirectoryThenTheInstalledData) {
  const LookupCase& c = GetParam();
  testing::ScratchDir dir;
  std::filesystem::create_directories(dir.Path() / "msg");
  std::filesystem::create_directories(dir.Path() / "share");
  if (c.in_msgpath) dir.Put("msg/FILEIO.ERR", *c.in_msgpath);
  if (c.in_current) dir.Put("FILEIO.ERR", *c.in_current);
  if (c.in_data) dir.Put("share/FILEIO.ERR", *c.in_data);
  std::vector<std::string> environment;
  if (c.msgpath_set) environment.push_back("MSGPATH=" + (dir / "msg"));
  Program p(dir, environment, {dir / "share/"});
  const ErrorTextRec* text = nullptr;
  const bool found = IoErrorTexts::FindErrorText(p.texts.ErrorTexts.get(), 2, text);
  EXPECT_EQ(found ? text->Text : "", c.found);
}

// Each text names its place, so the result tells which file won. In
// WithoutMsgPathTheCurrentDirectory a file does lie in msg/, but no variable points to it, and cwd
// is found.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorTextsLookupTest,
    ::testing::Values(
        LookupCase{"MsgPathFirst", "2\nmsg", "2\ncwd", "2\ndata", true, "msg"},
        LookupCase{"AnEmptyFileInMsgPathIsPassedOver", "", "2\ncwd", "2\ndata", true, "cwd"},
        LookupCase{"WithoutMsgPathTheCurrentDirectory", "2\nmsg", "2\ncwd", "2\ndata", false,
                   "cwd"},
        LookupCase{"TheInstalledDataLast", std::nullopt, std::nullopt, "2\ndata", true, "data"},
        LookupCase{"AnEmptyFileHereIsPassedOverToo", std::nullopt, "", "2\ndata", false, "data"},
        LookupCase{"NowhereLeavesNoTexts", std::nullopt, std::nullopt, std::nullopt, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO would hold the start-up until something wrote to it.
TEST(ErrorTextsLookupFifoTest, FifosInMsgPathAndTheCurrentDirectoryArePassedOver) {
  testing::ScratchDir dir;
  std::filesystem::create_directories(dir.Path() / "msg");
  std::filesystem::create_directories(dir.Path() / "share");
  ASSERT_EQ(::mkfifo((dir / "msg/FILEIO.ERR").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((dir / "FILEIO.ERR").c_str(), 0666), 0);
  // The one regular file, last in the search order, so finding its text shows that both FIFOs were
  // skipped.
  dir.Put("share/FILEIO.ERR", "2\ndata");
  Program p(dir, {"MSGPATH=" + (dir / "msg")}, {dir / "share/"});
  const ErrorTextRec* text = nullptr;
  ASSERT_TRUE(IoErrorTexts::FindErrorText(p.texts.ErrorTexts.get(), 2, text));
  EXPECT_EQ(text->Text, "data");
}

TEST(MsgPathTest, TheDirectoryKeepsItsCaseAndEndsWithASlash) {
  struct Case {
    const char* variable;
    std::string_view msg_path;
  };
  // A slash is added where it is missing and not doubled where it is there. An empty or absent
  // variable gives an empty path, not a lone slash, which would be the root directory.
  for (const Case& c :
       {Case{"MSGPATH=  /opt/Kamrel/msg", "/opt/Kamrel/msg/"}, Case{"MSGPATH=daten/", "daten/"},
        Case{"MSGPATH=", ""}, Case{"OTHER=x", ""}}) {
    platform::ProcessContext context;
    context.Environment = {c.variable};
    testing::TestMachine m({}, context);
    EXPECT_EQ(m.Toolkit().error_texts.MsgPath, c.msg_path) << c.variable;
  }
}

TEST(ErrorTextsStartUpTest, NoFileAnywhereInDialogModeAsksAboutTheCurrentDirectorysFile) {
  // No data directory, and a working directory of its own without the file.
  testing::TestMachine m({}, platform::ProcessContext{});
  std::string shown;
  // Scheduled first because InitWindows waits in its question until the n at 600; the capture at
  // 500 sees the question open.
  m.backend.At(500, [&](platform::Platform& machine) { shown = testing::ScreenText(machine); });
  m.backend.Char(600, 'n');
  m.Toolkit().windows.InitWindows();
  EXPECT_NE(shown.find(" Fehler beim Öffnen von \"FILEIO.ERR\" "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" (2) "), std::string::npos);  // no texts: the code alone
  EXPECT_EQ(m.Toolkit().error_texts.ErrorTexts, nullptr);
}

TEST(ErrorTextsStartUpTest, TheTextsAreLoadedOnceAndTheShippedFileExplainsEveryCode) {
  testing::ScratchDir dir;
  testing::TestMachine m({}, testing::ContextIn(dir));
  IoErrorTexts& texts = m.Toolkit().error_texts;
  m.Toolkit().windows.InitWindows();
  ASSERT_NE(texts.ErrorTexts, nullptr);
  const ErrorTextList* first = texts.ErrorTexts.get();
  // A new search would find this file before the installed one, so the unchanged pointer below
  // shows that the second InitWindows kept the list.
  dir.Put("FILEIO.ERR", "2\nanders\n");
  m.Toolkit().windows.InitWindows();
  EXPECT_EQ(texts.ErrorTexts.get(), first);

  std::vector<std::uint16_t> codes = {1,  8,  12, 15, 19, 20, 21, 25, 29,
                                      30, 31, 32, 33, 38, 39, 80, 82};
  for (std::uint16_t code = 2; code <= 6; ++code) codes.push_back(code);
  for (std::uint16_t code = 16; code <= 18; ++code) codes.push_back(code);
  for (std::uint16_t code = 100; code <= 106; ++code) codes.push_back(code);
  for (std::uint16_t code = 150; code <= 162; ++code) codes.push_back(code);
  for (std::uint16_t code = 200; code <= 204; ++code) codes.push_back(code);
  for (std::uint16_t code : codes) {
    const ErrorTextRec* r = nullptr;
    ASSERT_TRUE(IoErrorTexts::FindErrorText(first, code, r)) << code;
    // Room in the dialog for the text and its code.
    EXPECT_LE(r->Text.size() + 7, 78u) << code;
    EXPECT_NE(r->Text.front(), ' ');
  }
}

}  // namespace
}  // namespace kamrel::windows
