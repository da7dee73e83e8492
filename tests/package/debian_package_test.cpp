// The .deb as Debian's own tools see it: the preset's, made in the build
// tree under umask 077, and the two made from a copy elsewhere by another
// builder, the source package's and the preset's again. Where their files
// lie and with which modes and times, what they depend on and recommend,
// that two builds agree byte for byte and hold no path of their build, the
// flags the program was built with, lintian on all of them, and the
// validators of the desktop entry and the AppStream data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/devices/font/vga_font.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::ReadFile;
using testing::RunShell;
using testing::ScratchDirectory;

namespace fs = std::filesystem;

const std::string kPackage = KAMREL_PACKAGE_FILE;
const std::string kElsewhere = KAMREL_ELSEWHERE;
const std::string kCopy = kElsewhere + "/kamrel";
const std::string kPresetElsewhere =
    kCopy + "/build/package/" + fs::path(kPackage).filename().string();
const std::string kSourceBuilt =
    kElsewhere + "/kamrel_" KAMREL_PACKAGE_VERSION "_" KAMREL_ARCHITECTURE ".deb";
const std::string kWebPage = kElsewhere + "/kamrel-web_" KAMREL_PACKAGE_VERSION "_all.deb";

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string Field(const std::string& package, const std::string& name) {
  return Trimmed(RunShell("dpkg-deb --field " + package + " " + name));
}

// The package names of a relation field, without versions or alternatives.
std::vector<std::string> Names(const std::string& field) {
  std::vector<std::string> names;
  std::istringstream in(field);
  for (std::string item; std::getline(in, item, ',');) {
    std::istringstream words(item);
    std::string name;
    words >> name;
    names.push_back(name);
  }
  return names;
}

// The package of this machine that holds `file`.
std::string Owner(const std::string& file) {
  const std::string found = RunShell("dpkg-query --search " + file);
  return found.substr(0, found.find_first_of(":,"));
}

// Each entry of the package's files: its path, its mode and its time (UTC).
struct Entry {
  std::string Mode;
  std::string Time;
};
std::map<std::string, Entry> Listing(const std::string& package) {
  std::istringstream listing(
      RunShell("dpkg-deb --fsys-tarfile " + package + " | TZ=UTC tar -tv --full-time"));
  std::map<std::string, Entry> entries;
  for (std::string line; std::getline(listing, line);) {
    std::istringstream words(line);
    std::string mode, owner, size, date, time, path;
    words >> mode >> owner >> size >> date >> time >> path;
    entries[path] = {mode, date + " " + time};
  }
  return entries;
}

// The time, as the listing gives it, of SOURCE_DATE_EPOCH `epoch`.
std::string UtcTime(const std::string& epoch) {
  return Trimmed(RunShell("TZ=UTC date -d @" + epoch + " '+%Y-%m-%d %H:%M:%S'"));
}

std::string ChangelogEpoch() {
  return Trimmed(
      RunShell("dpkg-parsechangelog -l " KAMREL_SOURCE_DIR "/debian/changelog -STimestamp"));
}

// The time a build without SOURCE_DATE_EPOCH gives the preset's files.
std::string CommitEpoch() {
  if (!fs::exists(KAMREL_SOURCE_DIR "/.git")) return ChangelogEpoch();
  return Trimmed(RunShell("git -C " KAMREL_SOURCE_DIR " log -1 --format=%ct"));
}

struct Made {
  const char* Name;
  std::string Package;
  std::string Epoch;
};

std::vector<Made> BothWays() {
  return {{"the preset", kPackage, CommitEpoch()},
          {"the source package", kSourceBuilt, ChangelogEpoch()}};
}

class DebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& made : {kPackage, kPresetElsewhere, kSourceBuilt}) {
      ASSERT_TRUE(fs::exists(made)) << made << " was not made (package.build, package.elsewhere)";
    }
  }
};

TEST_F(DebianPackage, LaysTheGameOutAsADebianGameWithOneTimeAndTheModesOfNoUmask) {
  for (const Made& made : BothWays()) {
    SCOPED_TRACE(made.Name);
    EXPECT_EQ(fs::path(made.Package).filename().string(),
              "kamrel_" KAMREL_PACKAGE_VERSION "_" KAMREL_ARCHITECTURE ".deb");
    EXPECT_EQ(Field(made.Package, "Package"), "kamrel");
    EXPECT_EQ(Field(made.Package, "Version"), KAMREL_PACKAGE_VERSION);
    EXPECT_EQ(Field(made.Package, "Section"), "games");
    const std::map<std::string, Entry> entries = Listing(made.Package);
    for (const char* file : {
             "./usr/share/games/kamrel/FILEIO.ERR",
             "./usr/share/man/man6/kamrel.6.gz",
             "./usr/share/doc/kamrel/copyright",
             "./usr/share/doc/kamrel/changelog.gz",
             "./usr/share/applications/kamrel.desktop",
             "./usr/share/icons/hicolor/16x16/apps/kamrel.png",
             "./usr/share/icons/hicolor/256x256/apps/kamrel.png",
             "./usr/share/metainfo/" KAMREL_APP_ID ".metainfo.xml",
         }) {
      EXPECT_EQ(entries.count(file) ? entries.at(file).Mode : "missing", "-rw-r--r--") << file;
    }
    EXPECT_EQ(
        entries.count("./usr/games/kamrel") ? entries.at("./usr/games/kamrel").Mode : "missing",
        "-rwxr-xr-x");
    const std::string time = UtcTime(made.Epoch);
    for (const auto& [path, entry] : entries) {
      if (path.back() == '/') {
        EXPECT_EQ(entry.Mode, "drwxr-xr-x") << path;
      }
      EXPECT_EQ(entry.Time, time) << path;
    }
  }
}

// The preset's files are the source package's, with the same modes.
TEST_F(DebianPackage, ThePresetMakesWhatTheSourcePackageMakes) {
  const std::map<std::string, Entry> preset = Listing(kPackage), source = Listing(kSourceBuilt);
  std::map<std::string, std::string> preset_modes, source_modes;
  for (const auto& [path, entry] : preset) preset_modes[path] = entry.Mode;
  for (const auto& [path, entry] : source) source_modes[path] = entry.Mode;
  EXPECT_EQ(preset_modes, source_modes);
  for (const char* field :
       {"Depends", "Recommends", "Section", "Priority", "Maintainer", "Homepage", "Description"}) {
    EXPECT_EQ(Field(kPackage, field), Field(kSourceBuilt, field)) << field;
  }
}

// In another path, at another time, under another umask, time zone and
// locale, with another number of jobs: the same bytes.
TEST_F(DebianPackage, ThePresetElsewhereMakesTheSameBytes) {
  const std::string same = RunShell("cmp " + kPackage + " " + kPresetElsewhere);
  EXPECT_EQ(same, "") << "diffoscope " << kPackage << " " << kPresetElsewhere;
}

// -ffile-prefix-map does not reach a path given as a definition.
TEST_F(DebianPackage, TheProgramHoldsNoPathOfItsBuild) {
  for (const Made& made : BothWays()) {
    SCOPED_TRACE(made.Name);
    ScratchDirectory dir;
    ASSERT_EQ(RunShell("dpkg-deb --extract " + made.Package + " " + dir.Path()), "");
    const std::string program = ReadFile(dir.File("usr/games/kamrel"));
    ASSERT_FALSE(program.empty());
    for (const std::string& path : {std::string(KAMREL_SOURCE_DIR), std::string(KAMREL_ELSEWHERE),
                                    std::string(KAMREL_PACKAGE_TREE)}) {
      EXPECT_EQ(program.find(path), std::string::npos) << path;
    }
  }
}

// Every compiler command of the program's build carries dpkg-buildflags'
// flags and no optimisation after them (CMake's Release put -O3 behind
// Debian's -O2); the program is hardened as those flags ask.
TEST_F(DebianPackage, BuildsWithWhatDpkgBuildflagsSays) {
  struct Build {
    const char* Name;
    std::string Source;
    std::string Commands;
    std::string Package;
  };
  for (const Build& build : {Build{"the preset", KAMREL_SOURCE_DIR,
                                   KAMREL_PACKAGE_TREE "/compile_commands.json", kPackage},
                             Build{"the source package", kCopy,
                                   kCopy + "/obj-game/compile_commands.json", kSourceBuilt}}) {
    SCOPED_TRACE(build.Name);
    const std::string flags = Trimmed(
        RunShell("cd " + build.Source +
                 " && export DEB_BUILD_MAINT_OPTIONS=hardening=+all && "
                 "echo $(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"));
    std::vector<std::string> optimisations;
    std::istringstream words(flags);
    for (std::string word; words >> word;) {
      if (word.rfind("-O", 0) == 0) optimisations.push_back(word);
    }
    ASSERT_EQ(optimisations.size(), 1u) << flags;
    std::istringstream commands(ReadFile(build.Commands));
    int compiled = 0;
    for (std::string line; std::getline(commands, line);) {
      if (line.find("\"command\":") == std::string::npos) continue;
      ++compiled;
      EXPECT_NE(line.find(" " + flags + " "), std::string::npos) << line;
      std::istringstream parts(line);
      std::vector<std::string> found;
      for (std::string word; parts >> word;) {
        if (word.rfind("-O", 0) == 0) found.push_back(word);
        EXPECT_NE(word, "-DNDEBUG") << line;
      }
      EXPECT_EQ(found, optimisations) << line;
    }
    EXPECT_GT(compiled, 50);

    ScratchDirectory dir;
    ASSERT_EQ(RunShell("dpkg-deb --extract " + build.Package + " " + dir.Path()), "");
    const std::string program = dir.File("usr/games/kamrel");
    EXPECT_NE(RunShell("readelf -lW " + program).find("GNU_RELRO"), std::string::npos);
    const std::string dynamic = RunShell("readelf -dW " + program);
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("PIE"), std::string::npos) << dynamic;
    const std::string symbols = RunShell("readelf --dyn-syms -W " + program);
    EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos);
    EXPECT_NE(symbols.find("_chk@"), std::string::npos) << "no fortified call";
  }
}

// dpkg-shlibdeps gives what the program links; the fonts the window reads,
// SDL2, zlib, ENet and libsodium, which the terminal game alone does
// without, are recommended, and nothing is named twice.
TEST_F(DebianPackage, DependsOnWhatItLinksAndRecommendsWhatItLoads) {
  for (const Made& made : BothWays()) {
    SCOPED_TRACE(made.Name);
    const std::vector<std::string> depends = Names(Field(made.Package, "Depends"));
    const std::vector<std::string> recommends = Names(Field(made.Package, "Recommends"));
    // The C++ runtime is linked in.
    EXPECT_NE(std::find(depends.begin(), depends.end(), "libc6"), depends.end());
    EXPECT_EQ(std::find(depends.begin(), depends.end(), "libstdc++6"), depends.end());
    const FontFiles fonts;
    for (const std::string& font : {fonts.ConsoleFont, fonts.Unifont}) {
      const std::string owner = Owner(font);
      EXPECT_NE(std::find(recommends.begin(), recommends.end(), owner), recommends.end())
          << font << " of " << owner;
    }
    std::multiset<std::string> all(depends.begin(), depends.end());
    all.insert(recommends.begin(), recommends.end());
    for (const char* loaded : {"libsdl2-2.0-0", "zlib1g", "libenet7", "libsodium23"}) {
      EXPECT_EQ(std::count(recommends.begin(), recommends.end(), loaded), 1) << loaded;
    }
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
  }
}

// No error and no warning, pedantic tags included, for the preset's .deb
// and for the source package's .dsc and .changes (which names its .debs);
// each piece of information that remains is named in the README with the
// reason it stays.
TEST_F(DebianPackage, LintianFindsNoFaultAndTheReadmeNamesWhatItNotes) {
  const std::string readme = ReadFile(KAMREL_SOURCE_DIR "/README.md");
  for (const std::string& checked :
       {kPackage, kElsewhere + "/kamrel_" KAMREL_PACKAGE_VERSION ".dsc",
        kElsewhere + "/kamrel_" KAMREL_PACKAGE_VERSION "_" KAMREL_ARCHITECTURE ".changes"}) {
    SCOPED_TRACE(checked);
    int code = -1;
    const std::string report = RunShell(
        "lintian --pedantic --display-info --tag-display-limit 0 " + checked + " 2>&1", &code);
    EXPECT_EQ(code, 0) << report;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
      EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
      if (line.rfind("I: ", 0) == 0 || line.rfind("P: ", 0) == 0) {
        std::istringstream words(line.substr(3));
        std::string package, tag;
        words >> package >> tag;
        if (tag == "source:") words >> tag;
        EXPECT_NE(readme.find("`" + tag + "`"), std::string::npos) << "not in the README: " << line;
      }
    }
  }
}

// The source package holds every file of the tree but git's own (which
// dpkg-source leaves out): sbuild builds from it alone.
TEST_F(DebianPackage, TheSourcePackageHoldsTheWholeTree) {
  if (!fs::exists(KAMREL_SOURCE_DIR "/.git")) GTEST_SKIP() << "no git here to list the tree";
  std::istringstream known(
      RunShell("git -C " KAMREL_SOURCE_DIR " ls-files --cached --others --exclude-standard"));
  std::set<std::string> tree;
  for (std::string file; std::getline(known, file);) {
    if (file.rfind(".git", 0) != 0 && fs::exists(std::string(KAMREL_SOURCE_DIR "/") + file)) {
      tree.insert(file);
    }
  }
  std::istringstream packed(
      RunShell("tar -tf " + kElsewhere + "/kamrel_" KAMREL_PACKAGE_VERSION ".tar.xz"));
  std::set<std::string> source;
  for (std::string file; std::getline(packed, file);) {
    file = file.substr(file.find('/') + 1);
    if (!file.empty() && file.back() != '/') source.insert(file);
  }
  EXPECT_EQ(source, tree);
}

// Where Debian's emscripten is there, the source package makes the page.
TEST_F(DebianPackage, ThePagePackageHoldsThePage) {
  if (!fs::exists(kWebPage)) GTEST_SKIP() << "no emscripten here: no kamrel-web";
  EXPECT_EQ(Field(kWebPage, "Architecture"), "all");
  const std::map<std::string, Entry> entries = Listing(kWebPage);
  ASSERT_EQ(entries.count("./usr/share/kamrel/web/kamrel.html"), 1u);
  EXPECT_EQ(entries.at("./usr/share/kamrel/web/kamrel.html").Mode, "-rw-r--r--");
}

TEST_F(DebianPackage, TheMenuEntryAndTheAppStreamDataPassTheirValidators) {
  ScratchDirectory dir;
  ASSERT_EQ(RunShell("dpkg-deb --extract " + kPackage + " " + dir.Path()), "");
  const std::string entry = dir.File("usr/share/applications/kamrel.desktop");
  int code = -1;
  EXPECT_EQ(RunShell("desktop-file-validate " + entry, &code), "");
  EXPECT_EQ(code, 0);
  const std::string text = ReadFile(entry);
  for (const char* line : {"\nName[de]=KAMREL\n",
                           "\nComment[de]=Zwei fallende Steine in einem Schacht, für beide Hände\n",
                           "\nCategories=Game;BlocksGame;\n", "\nKeywords=", "\nKeywords[de]=",
                           "\nIcon=kamrel\n", "\nExec=/usr/games/kamrel --window --data-home\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  const std::string metainfo = dir.File("usr/share/metainfo/" KAMREL_APP_ID ".metainfo.xml");
  const std::string said = RunShell("appstreamcli validate --no-net --explain " + metainfo, &code);
  EXPECT_EQ(code, 0) << said;
  const std::string data = ReadFile(metainfo);
  for (const char* part :
       {"<summary xml:lang=\"de\">", "<p xml:lang=\"de\">", "<screenshot", "<content_rating",
        "<project_license>", "<launchable type=\"desktop-id\">kamrel.desktop</launchable>"}) {
    EXPECT_NE(data.find(part), std::string::npos) << part;
  }
}

// The screenshot the AppStream data names is kept in the source, for a
// homepage to serve; it must show what the build draws now.
// KAMREL_UPDATE_GOLDEN=1 puts the build's in its place.
TEST_F(DebianPackage, TheSourcesScreenshotIsTheOneTheBuildDraws) {
  const std::string kept = KAMREL_SOURCE_DIR "/data/screenshot.png";
  const std::string drawn = KAMREL_PACKAGE_TREE "/desktop/screenshot.png";
  if (std::getenv("KAMREL_UPDATE_GOLDEN") != nullptr) {
    fs::copy_file(drawn, kept, fs::copy_options::overwrite_existing);
  }
  EXPECT_EQ(RunShell("cmp " + drawn + " " + kept), "");
}

}  // namespace
}  // namespace kamrel::platform
