#include "platform/host/data_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"

namespace kamrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(DataHomeTest, XdgDataHomeWinsWhereItIsAbsoluteElseTheHomesLocalShare) {
  const struct {
    const char* Xdg;
    const char* Home;
    std::string Dir;
  } cases[] = {
      {"/x/data", "/home/p", "/x/data/kamrel/"},
      {"/x/data/", "/home/p", "/x/data/kamrel/"},
      {nullptr, "/home/p", "/home/p/.local/share/kamrel/"},
      {"", "/home/p/", "/home/p/.local/share/kamrel/"},
      {"data", "/home/p", "/home/p/.local/share/kamrel/"},  // relative: to be ignored
      {"/x", nullptr, "/x/kamrel/"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
      {"rel", "rel", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DataHomeFor(c.Xdg, c.Home), c.Dir)
        << (c.Xdg ? c.Xdg : "(unset)") << " " << (c.Home ? c.Home : "(unset)");
  }
}

TEST(DataHomeTest, MissingLevelsAreMadeForTheOwnerOnlyAndAnExistingOneIsKept) {
  const testing::ScratchDir home;
  std::string error;
  const std::string dir = MakeDataHome(nullptr, home.Path().c_str(), error);
  ASSERT_EQ(dir, (home.Path() / ".local/share/kamrel").string() + "/") << error;
  for (const char* level : {".local", ".local/share", ".local/share/kamrel"}) {
    struct stat info {};
    ASSERT_EQ(stat((home.Path() / level).c_str(), &info), 0) << level;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << level;
  }
  home.Put(".local/share/kamrel/KAMSCORE.DAT", "x");
  EXPECT_EQ(MakeDataHome(nullptr, home.Path().c_str(), error), dir);
  EXPECT_TRUE(home.Exists(".local/share/kamrel/KAMSCORE.DAT"));
}

TEST(DataHomeTest, WhatCannotBeMadeIsNamedInGerman) {
  const testing::ScratchDir dir;
  dir.Put("datei", "");
  dir.Put("kamrel", "");
  const struct {
    std::string Xdg;
    const char* Home;
    std::string Error;
  } cases[] = {
      {"", nullptr,
       "kamrel: kein Verzeichnis für die Dateien: weder XDG_DATA_HOME noch HOME nennt eines"},
      {dir / "datei", nullptr,
       "kamrel: " + (dir / "datei/kamrel") +
           " lässt sich nicht anlegen: Verzeichnis nicht gefunden"},
      {dir.Path().string(), nullptr, "kamrel: " + (dir / "kamrel") + " ist kein Verzeichnis"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(MakeDataHome(c.Xdg.c_str(), c.Home, error), "") << c.Xdg;
    EXPECT_EQ(error, c.Error);
  }
}

}  // namespace
}  // namespace kamrel::platform
