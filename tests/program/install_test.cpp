// cmake --install into a temporary prefix: the program, its manual page
// and its data where the program looks for them, and the installed program
// at work from another directory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/missing_part.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::ErrorText;
using testing::PlayToTheQuestion;
using testing::ReadFile;
using testing::RunShell;
using testing::ScratchDirectory;
using testing::TmuxSession;
using testing::WaitUntil;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the host at `port` on loopback answers `GET /`, whole.
std::string GetPage(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  timeval bound{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) {
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char bytes[4096];
    for (ssize_t got; (got = ::recv(fd, bytes, sizeof(bytes), 0)) > 0;) answer.append(bytes, got);
  }
  ::close(fd);
  return answer;
}

// Where this build installs them: bin/ and share/kamrel/ unless the build
// was told otherwise (the source package's: games/ and share/games/kamrel/).
const std::string kProgram = KAMREL_INSTALL_BINDIR "/kamrel";
const std::string kData = KAMREL_INSTALL_DATADIR "/kamrel";

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    int code = -1;
    const std::string out = RunShell(std::string(KAMREL_CMAKE) + " --install " + KAMREL_BUILD_DIR +
                                         " --prefix " + prefix_.File(""),
                                     &code);
    ASSERT_EQ(code, 0) << out;
  }
  std::string Installed(std::string_view path) const { return prefix_.File(path); }

  ScratchDirectory prefix_;
  ScratchDirectory elsewhere_;
};

TEST_F(Install, PutsTheProgramItsPageAndItsDataInPlace) {
  struct stat program {};
  ASSERT_EQ(stat(Installed(kProgram).c_str(), &program), 0);
  EXPECT_TRUE(program.st_mode & S_IXUSR);
  EXPECT_EQ(RunShell("cd " + elsewhere_.File("") + " && " + Installed(kProgram) + " --version"),
            "KAMREL 1.2\n");

  const std::string page = Installed("share/man/man6/kamrel.6");
  ASSERT_TRUE(fs::exists(page));
  // The page sets without a warning, and man finds it in the prefix.
  EXPECT_EQ(RunShell("groff -k -man -Tutf8 -ww -z " + page), "");
  const std::string shown = RunShell("LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man -M " +
                                     Installed("share/man") + " 6 kamrel");
  EXPECT_NE(shown.find("kamrel - zwei fallende Steine in einem Schacht, für beide Hände"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("--replay DATEI"), std::string::npos);

  EXPECT_EQ(ReadFile(Installed(kData + "/FILEIO.ERR")),
            ReadFile(std::string(KAMREL_SOURCE_DIR) + "/data/FILEIO.ERR"));

#ifdef KAMREL_DESKTOP_FILES
  // The menu entry starts the program installed here, in its window, in
  // the player's own directory; its icon and AppStream data lie beside it.
  const std::string entry = ReadFile(Installed("share/applications/kamrel.desktop"));
  const std::size_t exec = entry.find("\nExec=");
  ASSERT_NE(exec, std::string::npos) << entry;
  std::istringstream line(entry.substr(exec + 6, entry.find('\n', exec + 1) - exec - 6));
  std::string started, options;
  line >> started;
  std::getline(line, options);
  EXPECT_TRUE(fs::equivalent(started, Installed(kProgram))) << started;
  EXPECT_EQ(options, " --window --data-home");
  for (const char* size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
    EXPECT_TRUE(
        fs::exists(Installed("share/icons/hicolor/" + std::string(size) + "/apps/kamrel.png")))
        << size;
  }
  EXPECT_TRUE(fs::exists(Installed("share/metainfo/" KAMREL_APP_ID ".metainfo.xml")));
#endif
}

// Run from another directory, without MSGPATH, where KAMSCORE.DAT is a
// directory, the installed program shows the German text of the failed
// save (access denied, DOS code 5) in its retry dialog.
TEST_F(Install, TheInstalledProgramShowsAFailedSaveInGerman) {
  if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  fs::create_directory(elsewhere_.File("KAMSCORE.DAT"));
  const std::string denied = ErrorText(Installed(kData + "/FILEIO.ERR"), 5);
  ASSERT_FALSE(denied.empty());
  TmuxSession pane(80, 25,
                   "sh -c 'cd " + elsewhere_.File("") + " && unset MSGPATH; TERM=xterm-256color " +
                       Installed(kProgram) + "; sleep 60'");
  // Past whatever the start shows (a title, a failed load) to a game, which
  // Esc ends at once; then the tune, the key after it, no further game.
  ASSERT_TRUE(PlayToTheQuestion(pane, denied)) << pane.Capture();
  pane.SendKeys({"n"});
  ASSERT_TRUE(WaitUntil([&] { return pane.Shows("KAMSCORE.DAT") && pane.Shows(denied); },
                        std::chrono::seconds(20)))
      << pane.Capture();
}

// The installed host serves the page where the package installs it
// (share/kamrel/web/, as kamrel-web has it), on TCP beside ENet's UDP
// port, and its box names both ways in; without the page it names one,
// and HTTP says in German that there is none.
TEST_F(Install, TheInstalledHostServesTheInstalledPageOrSaysThereIsNone) {
  if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  if (fs::exists("/usr/share/kamrel/web/kamrel.html")) {
    GTEST_SKIP() << "this machine has a page installed, which every host serves";
  }
  const std::string page = "<!doctype html><title>KAMREL</title>" + std::string(100'000, 'k');
  for (const bool with_page : {true, false}) {
    SCOPED_TRACE(with_page ? "with the page" : "without");
    // (a port for each: the first host may still be leaving)
    const int port = 20'000 + getpid() % 30'000 + (with_page ? 0 : 1);
    if (with_page) {
      fs::create_directories(Installed("share/kamrel/web"));
      std::ofstream(Installed("share/kamrel/web/kamrel.html"), std::ios::binary) << page;
    } else {
      fs::remove(Installed("share/kamrel/web/kamrel.html"));
    }
    TmuxSession pane(80, 25,
                     "sh -c 'cd " + elsewhere_.File("") + " && TERM=xterm-256color " +
                         Installed("bin/kamrel") + " --host " + std::to_string(port) +
                         "; sleep 60'");
    ASSERT_TRUE(pane.WaitFor("Weiter mit Tastendruck"));
    pane.SendKeys({"Enter"});
    ASSERT_TRUE(pane.WaitFor("und gibt diesen Code ein:")) << pane.Capture();
    const std::string shown = pane.Capture();
    const std::string answer = GetPage(port);
    std::string web(":");
    web += std::to_string(port) + "/";
    if (with_page) {
      EXPECT_NE(shown.find("oder öffnet im Browser"), std::string::npos) << shown;
      EXPECT_NE(shown.find("http://"), std::string::npos) << shown;
      EXPECT_NE(shown.find(web), std::string::npos) << shown;
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 100);
      EXPECT_NE(answer.find("\r\n\r\n" + page), std::string::npos);
    } else {
      EXPECT_EQ(shown.find("http://"), std::string::npos) << shown;
      EXPECT_TRUE(answer.starts_with("HTTP/1.1 404 Not Found\r\n")) << answer.substr(0, 100);
      EXPECT_TRUE(answer.ends_with("\r\n\r\nDieses KAMREL hat keine Seite für den Browser.\n"))
          << answer;
    }
    EXPECT_NE(shown.find("kamrel --join "), std::string::npos) << shown;
    pane.SendKeys({"Escape"});
  }
}

}  // namespace
}  // namespace kamrel::platform
