// The command line's answers, given without starting the game: in a
// terminal, which the program leaves alone, and without one.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::ReadFile;
using testing::RunShell;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

const std::string kGame = KAMREL_GAME_BINARY;

struct Answer {
  std::string Output;  // standard output and standard error
  int ExitCode = -1;
};

// In a session of its own, so without a controlling terminal.
Answer WithoutTerminal(const std::string& args) {
  Answer answer;
  answer.Output = RunShell("setsid -w " + kGame + " " + args, &answer.ExitCode);
  return answer;
}

const struct {
  const char* args;
  const char* shows;
  int exit_code;
} kAnswers[] = {
    {"--help", "Aufruf: kamrel [OPTION]... [/ShowAdapter]", 0},
    {"-h", "MSGPATH    das Verzeichnis von FILEIO.ERR", 0},
    {"--version", "KAMREL 1.2", 0},
    {"--bogus", "kamrel: unbekannte Option „--bogus“\nMehr mit „kamrel --help“.", 2},
    {"--replay", "kamrel: --replay braucht einen Dateinamen", 2},
};

TEST(CommandLine, AnswersInATerminalWithoutTakingIt) {
  if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  for (const auto& c : kAnswers) {
    SCOPED_TRACE(c.args);
    ScratchDirectory dir;
    TmuxSession pane(80, 60,
                     "sh -c 'TERM=xterm-256color " + kGame + " " + c.args + "; echo $? > " +
                         dir.File("code") + "; sleep 60'");
    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(dir.File("code")).empty(); }));
    EXPECT_EQ(ReadFile(dir.File("code")), std::to_string(c.exit_code) + "\n");
    // The text stays on the terminal's own screen, where it was written.
    const std::string shown = pane.Capture();
    EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
    EXPECT_EQ(pane.Format("#{alternate_on}"), "0");
  }
}

TEST(CommandLine, AnswersWithoutATerminal) {
  for (const auto& c : kAnswers) {
    const Answer answer = WithoutTerminal(c.args);
    EXPECT_NE(answer.Output.find(c.shows), std::string::npos) << c.args << ":\n" << answer.Output;
    EXPECT_EQ(answer.ExitCode, c.exit_code) << c.args;
  }
  // Every line the report writes, the empty ones around it too.
  const Answer report = WithoutTerminal("--mono /ShowAdapter");
  EXPECT_EQ(report.ExitCode, 0);
  EXPECT_EQ(report.Output,
            "\n"
            "  BS-Adapter: HGC\n"
            "    BS-Seite: 0\n"
            "  BS-Segment: B000H\n"
            "    BS-Größe: 80 x 25 Zeichen\n"
            " Video-Modus: 7\n"
            "       Farbe: FALSE\n"
            "Blink-Switch: Soft\n"
            "   CheckSnow: FALSE\n"
            "         CPU: iAPX 386\n"
            "    Datenbus: 32 Bits\n"
            "\n");
  EXPECT_EQ(WithoutTerminal("/showadapter").Output,
            "kamrel: kein Terminal (No such device or address)\n");
}

// A file that is no usable recording is refused before the terminal is
// touched: without one, the answer is still about the file.
TEST(CommandLine, BadReplayFilesAreRefusedBeforeTheTerminal) {
  ScratchDirectory dir;
  std::ofstream(dir.File("text.rec")) << "Hallo\n";
  std::ofstream(dir.File("later.rec"), std::ios::binary) << std::string("KAMREC\x1A\n\x09\x00", 10);
  std::ofstream(dir.File("cut.rec"), std::ios::binary)
      << std::string("KAMREC\x1A\n\x01\x00\x03", 11);
  // A whole recording whose last key goes back in time.
  std::string recording = ReadFile(std::string(KAMREL_RECORDINGS_DIR) + "/one_game_mono.kamrec");
  const std::size_t end_mark = recording.rfind('\xFF');
  ASSERT_NE(end_mark, std::string::npos);
  recording.insert(end_mark, std::string("\x01\x00\x1B\x01\x00", 5));
  std::ofstream(dir.File("damaged.rec"), std::ios::binary) << recording;
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {dir.File("fehlt.rec"), "lässt sich nicht lesen: nicht gefunden"},
      {dir.File(""), "lässt sich nicht lesen: ist ein Verzeichnis"},
      {dir.File("text.rec"), "ist keine KAMREL-Aufzeichnung"},
      {dir.File("later.rec"),
       "hat das Aufzeichnungsformat 9; dieses Programm liest die Formate 1 bis 2"},
      {dir.File("cut.rec"), "endet mitten im Kopf der Aufzeichnung"},
      {dir.File("damaged.rec"),
       "ist ab Byte " + std::to_string(end_mark) + " beschädigt (die Zeit läuft rückwärts)"},
  };
  for (const auto& c : cases) {
    const Answer answer = WithoutTerminal("--replay " + c.file);
    EXPECT_EQ(answer.Output, "kamrel: " + c.file + " " + c.says + "\n");
    EXPECT_EQ(answer.ExitCode, 2) << c.file;
  }
}

}  // namespace
}  // namespace kamrel::platform
