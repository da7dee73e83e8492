// The package on a fresh Debian machine: a minimal system made by
// debootstrap (kept once per build tree, unpacked anew for every run), where
// apt installs the package with what it needs from the Debian mirror, the
// game answers, plays in tmux and shows its window under Xvfb, and a purge
// leaves nothing of it behind. The steps build on each other, so they are
// one test; it takes half a minute, and a minute more for debootstrap the
// first time in a tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "game/program.h"
#include "platform/devices/font/vga_font.h"
#include "platform/devices/raster/page_raster.h"
#include "platform/devices/vga_palette.h"
#include "tests/support/missing_part.h"
#include "tests/support/test_machine.h"
#include "tests/tmux/tmux_session.h"
#include "tests/xvfb/virtual_display.h"

namespace kamrel::platform {
namespace {

using testing::BackgroundProgram;
using testing::ErrorText;
using testing::Image;
using testing::PlayToTheQuestion;
using testing::ReadFile;
using testing::RunShell;
using testing::TmuxSession;
using testing::VirtualDisplay;
using testing::WaitUntil;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

const std::string kMirror = "http://deb.debian.org/debian";
const std::string kCache = KAMREL_ROOT_CACHE;
const std::string kRoot = kCache + "/root";
const std::string kPackageName = fs::path(KAMREL_PACKAGE_FILE).filename().string();
// What a player's shell has; nothing of the test's own environment.
const std::string kPlayer = "env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/games ";

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A shell command line run inside the root.
std::string InRoot(const std::string& command) {
  return std::string(KAMREL_IN_ROOT) + " " + kRoot + " sh -c " + Quoted(command);
}

std::string Release() {
  std::istringstream release(ReadFile("/etc/os-release"));
  for (std::string line; std::getline(release, line);) {
    if (line.rfind("VERSION_CODENAME=", 0) == 0) return line.substr(17);
  }
  return "";
}

// The minimal system of this machine's Debian release, made once into a
// tarball, unpacked fresh; "" or what went wrong.
std::string UnpackFreshRoot() {
  const std::string tarball = kCache + "/minbase-" + Release() + ".tar";
  int code = 0;
  if (!fs::exists(tarball)) {
    const std::string made = kCache + "/debootstrap";
    const std::string out =
        RunShell("rm -rf " + made + " && debootstrap --variant=minbase " + Release() + " " + made +
                     " " + kMirror + " && tar -C " + made + " -cf " + tarball + ".new . && mv " +
                     tarball + ".new " + tarball + " && rm -rf " + made,
                 &code);
    if (code != 0) return "debootstrap failed:\n" + out;
  }
  const std::string out =
      RunShell("rm -rf " + kRoot + " && mkdir -p " + kRoot + " && tar -C " + kRoot + " -xf " +
                   tarball + " && cp /etc/resolv.conf " + kRoot + "/etc/resolv.conf",
               &code);
  return code == 0 ? "" : "the root did not unpack:\n" + out;
}

// The packages apt fetched last time, so a second run in this tree need
// not fetch them again; apt checks them against the archive as ever.
void KeepFetchedPackages(bool restore) {
  const std::string kept = kCache + "/archives", used = kRoot + "/var/cache/apt/archives";
  fs::create_directories(kept);
  RunShell(restore ? "cp -l " + kept + "/*.deb " + used + "/ 2>/dev/null"
                   : "cp -l " + used + "/*.deb " + kept + "/ 2>/dev/null");
}

// The title page as the program shows it first, on the headless machine.
std::vector<std::uint8_t> TitlePage() {
  kamrel::testing::TestMachine m;
  std::vector<std::uint8_t> cells;
  m.backend.At(300, [&cells](Platform& machine) {
    const ScreenFrame frame = machine.Frame();
    cells.assign(frame.Cells.begin(), frame.Cells.end());
  });
  m.backend.Break(301);
  m.Run([&] { game::RunKamrel(m.machine); });
  return cells;
}

// Whether `shot` shows rows `first` to the last of `cells` as the raster
// draws them, at the shot's scale; the rows of the logo change colour.
bool ShowsRows(const Image& shot, const std::vector<std::uint8_t>& cells, int first) {
  std::string error;
  const std::optional<VgaFont> font = LoadVgaFont({}, error);
  if (!font || shot.Width % 720 != 0) return false;
  ScreenFrame frame;
  frame.Cells = cells;
  frame.CursorStart = kCursorOff;
  PageRaster raster(*font);
  raster.Paint(frame, true, false);
  const int scale = shot.Width / raster.Width();
  for (int y = first * PageRaster::kCellHeight * scale; y < shot.Height; ++y) {
    for (int x = 0; x < shot.Width; ++x) {
      const Rgb want = kVgaPalette[raster.Pixels()[static_cast<std::size_t>(
          y / scale * raster.Width() + x / scale)]];
      const std::uint8_t* got = &shot.Rgb[(static_cast<std::size_t>(y) * shot.Width + x) * 3];
      if (got[0] != want.R || got[1] != want.G || got[2] != want.B) return false;
    }
  }
  return true;
}

TEST(FreshRoot, InstallsWhatItNeedsPlaysInTmuxAndInAWindowAndPurgesClean) {
  if (getuid() != 0) GTEST_SKIP() << "debootstrap and chroot need root (CI runs as root)";
  if (RunShell("command -v debootstrap").empty()) {
    KAMREL_MISSING_PART() << "no debootstrap here";
  }
  if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  fs::create_directories(kCache);
  const std::string unpacked = UnpackFreshRoot();
  ASSERT_EQ(unpacked, "");
  fs::copy_file(KAMREL_PACKAGE_FILE, kRoot + "/tmp/" + kPackageName);

  // apt brings in what the package depends on and what it recommends.
  KeepFetchedPackages(true);
  int code = -1;
  const std::string installed =
      RunShell(InRoot("cd /tmp && export DEBIAN_FRONTEND=noninteractive && apt-get update -q && "
                      "apt-get install -y -q ./" +
                      kPackageName),
               &code);
  ASSERT_EQ(code, 0) << installed;
  KeepFetchedPackages(false);
  const std::string wanted = RunShell("dpkg-deb --field " + std::string(KAMREL_PACKAGE_FILE) +
                                      " Depends Recommends | sed 's/^[A-Za-z]*: //'");
  std::string names;
  std::istringstream items(wanted);
  for (std::string item; std::getline(items, item, ',');) {
    std::istringstream words(item);
    std::string name;
    words >> name;
    names += " " + name;
  }
  const std::string status =
      RunShell(InRoot("dpkg-query --show --showformat='${db:Status-Status} ' kamrel" + names));
  EXPECT_EQ(status.find_first_not_of("installed "), std::string::npos) << names << "\n" << status;

  EXPECT_EQ(RunShell(InRoot(kPlayer + "kamrel --version")), "KAMREL 1.2\n");

  {
    // In a terminal, in the player's home, a whole run to the question. The
    // table cannot be saved there (a directory has its name), and the dialog
    // explains why with the text the program found beside /usr/games.
    fs::create_directory(kRoot + "/root/KAMSCORE.DAT");
    const std::string denied = ErrorText(kRoot + "/usr/share/games/kamrel/FILEIO.ERR", 5);
    ASSERT_FALSE(denied.empty());
    TmuxSession pane(
        80, 25, InRoot(kPlayer + "TERM=xterm-256color sh -c 'cd && kamrel; echo $? > /tmp/code'"));
    ASSERT_TRUE(PlayToTheQuestion(pane, denied)) << pane.Capture();
    pane.SendKeys({"n"});
    ASSERT_TRUE(WaitUntil([&] { return pane.Shows("KAMSCORE.DAT") && pane.Shows(denied); }, 20s))
        << pane.Capture();
    pane.SendKeys({"n"});
    ASSERT_TRUE(WaitUntil([] { return !ReadFile(kRoot + "/tmp/code").empty(); }, 20s))
        << pane.Capture();
    EXPECT_EQ(ReadFile(kRoot + "/tmp/code"), "0\n");
  }

  {
    // The menu entry's command under Xvfb: the window shows the title, and
    // the player's own directory is made.
    VirtualDisplay display;
    ASSERT_TRUE(display.Running()) << "Xvfb cannot start here (tools/setup installs it)";
    const std::string entry = ReadFile(kRoot + "/usr/share/applications/kamrel.desktop");
    const std::size_t exec = entry.find("\nExec=");
    ASSERT_NE(exec, std::string::npos) << entry;
    const std::string command = entry.substr(exec + 6, entry.find('\n', exec + 1) - exec - 6);
    BackgroundProgram window(
        {"sh", "-c", InRoot(kPlayer + "DISPLAY=" + display.Name() + " " + command)}, "/",
        kCache + "/window-output");
    unsigned long id = 0;
    ASSERT_TRUE(WaitUntil([&] { return (id = display.FindWindow("KAMREL")) != 0; }, 20s))
        << ReadFile(kCache + "/window-output");
    // Below the logo, whose colours change, the title stands still.
    const std::vector<std::uint8_t> title = TitlePage();
    Image shot;
    if (!WaitUntil([&] { return ShowsRows(shot = display.Capture(id), title, 16); }, 10s)) {
      testing::WritePng("/tmp/kamrel-fresh-root-window.png", shot);
      ADD_FAILURE() << "the window does not show the title; see /tmp/kamrel-fresh-root-window.png";
    }
    display.RequestClose(id);
    EXPECT_EQ(window.WaitForExit(20'000), 0) << ReadFile(kCache + "/window-output");
    EXPECT_TRUE(fs::is_directory(kRoot + "/root/.local/share/kamrel"));
  }

  // The purge takes every file of the package and every directory that no
  // other package holds; dpkg forgets it.
  const std::string listed = RunShell(InRoot("dpkg --listfiles kamrel"));
  const std::string purged =
      RunShell(InRoot("DEBIAN_FRONTEND=noninteractive apt-get purge -y -q kamrel"), &code);
  ASSERT_EQ(code, 0) << purged;
  EXPECT_NE(RunShell(InRoot("dpkg-query --show kamrel"), &code).find("no packages found"),
            std::string::npos);
  std::istringstream paths(listed);
  for (std::string path; std::getline(paths, path);) {
    if (path.empty() || path == "/." || !fs::exists(kRoot + path)) continue;
    EXPECT_TRUE(fs::is_directory(kRoot + path)) << path << " is left";
    RunShell(InRoot("dpkg-query --search " + path), &code);
    EXPECT_EQ(code, 0) << path << " is left, and no other package holds it";
  }
  // By name, only what was never the package's: the file apt installed
  // from, and the player's own directory.
  EXPECT_EQ(RunShell("cd " + kRoot + " && find . -xdev -name '*kamrel*' | sort"),
            "./root/.local/share/kamrel\n./tmp/" + kPackageName + "\n");
  // Half a gigabyte, kept only for a look at what went wrong.
  if (!HasFailure()) fs::remove_all(kRoot);
}

}  // namespace
}  // namespace kamrel::platform
