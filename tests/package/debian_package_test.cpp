// The .deb as Debian's own tools see it: where its files lie, what it
// depends on and recommends, lintian, and the validators of the desktop
// entry and the AppStream data.
#include <gtest/gtest.h>

#include <algorithm>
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

std::string Field(const std::string& name) {
  std::string value = RunShell("dpkg-deb --field " + kPackage + " " + name);
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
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

class DebianPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kPackage)) << kPackage << " was not made (the test package.build)";
  }
};

TEST_F(DebianPackage, LaysTheGameOutAsADebianGame) {
  EXPECT_EQ(fs::path(kPackage).filename().string().rfind("kamrel_" KAMREL_PACKAGE_VERSION "_", 0),
            0u);
  EXPECT_EQ(Field("Package"), "kamrel");
  EXPECT_EQ(Field("Version"), KAMREL_PACKAGE_VERSION);
  EXPECT_EQ(Field("Section"), "games");
  // Each file's line of the listing: its mode first, its path last.
  std::istringstream listing(RunShell("dpkg-deb --contents " + kPackage));
  std::map<std::string, std::string> modes;
  for (std::string line; std::getline(listing, line);) {
    modes[line.substr(line.rfind(' ') + 1)] = line.substr(0, line.find(' '));
  }
  for (const char* file : {
           "./usr/share/games/kamrel/FILEIO.ERR",
           "./usr/share/man/man6/kamrel.6.gz",
           "./usr/share/doc/kamrel/copyright",
           "./usr/share/doc/kamrel/changelog.Debian.gz",
           "./usr/share/applications/kamrel.desktop",
           "./usr/share/icons/hicolor/16x16/apps/kamrel.png",
           "./usr/share/icons/hicolor/256x256/apps/kamrel.png",
           "./usr/share/metainfo/" KAMREL_APP_ID ".metainfo.xml",
       }) {
    EXPECT_EQ(modes[file], "-rw-r--r--") << file;
  }
  EXPECT_EQ(modes["./usr/games/kamrel"], "-rwxr-xr-x");
}

// dpkg-shlibdeps gives what the program links; the fonts the window reads
// and SDL2, which the terminal game does without, are recommended, and
// nothing is named twice.
TEST_F(DebianPackage, DependsOnWhatItLinksAndRecommendsTheWindowsFontsAndSdl) {
  const std::vector<std::string> depends = Names(Field("Depends"));
  const std::vector<std::string> recommends = Names(Field("Recommends"));
  for (const char* linked : {"libc6", "libstdc++6"}) {
    EXPECT_NE(std::find(depends.begin(), depends.end(), linked), depends.end()) << linked;
  }
  const FontFiles fonts;
  for (const std::string& font : {fonts.ConsoleFont, fonts.Unifont}) {
    const std::string owner = Owner(font);
    EXPECT_NE(std::find(recommends.begin(), recommends.end(), owner), recommends.end())
        << font << " of " << owner;
  }
  std::multiset<std::string> all(depends.begin(), depends.end());
  all.insert(recommends.begin(), recommends.end());
  EXPECT_EQ(all.count("libsdl2-2.0-0"), 1u);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
}

// No error and no warning; each piece of information that remains is named
// in the README with the reason it stays.
TEST_F(DebianPackage, LintianFindsNoFaultAndTheReadmeNamesWhatItNotes) {
  int code = -1;
  const std::string report =
      RunShell("lintian --display-info --tag-display-limit 0 " + kPackage, &code);
  EXPECT_EQ(code, 0) << report;
  const std::string readme = ReadFile(KAMREL_README);
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
    EXPECT_NE(line.rfind("W: ", 0), 0u) << line;
    if (line.rfind("I: ", 0) == 0) {
      std::istringstream words(line.substr(3));
      std::string package, tag;
      words >> package >> tag;
      EXPECT_NE(readme.find("`" + tag + "`"), std::string::npos) << "not in the README: " << line;
    }
  }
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

}  // namespace
}  // namespace kamrel::platform
