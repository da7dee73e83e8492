// The real window on a virtual X server: screenshots compared pixel for
// pixel with the page the program presented, drawn cell by cell here from
// the same font; keys and clicks from xdotool; the ways the program ends.
#ifdef KAMREL_HAVE_XVFB

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/cp437.h"
#include "platform/devices/font/vga_font.h"
#include "platform/devices/raster/page_raster.h"
#include "tests/support/missing_part.h"
#include "tests/support/vga_palette.h"
#include "tests/tmux/tmux_session.h"
#include "tests/xvfb/virtual_display.h"

namespace kamrel::platform {
namespace {

using testing::BackgroundProgram;
using testing::Image;
using testing::ReadFile;
using testing::ScratchDirectory;
using testing::VirtualDisplay;
using testing::WaitUntil;
using namespace std::chrono_literals;
using namespace kamrel::literals;

constexpr std::size_t kCellBytes = 80 * 25 * 2;

// The page as the driver kept it: the cells, then the cursor and blink.
struct Dump {
  std::string Bytes;
  bool Valid() const { return Bytes.size() == kCellBytes + 6; }
  // The characters of the cells, row after row.
  std::string Text() const {
    std::string text;
    for (std::size_t i = 0; i < kCellBytes; i += 2) text += Bytes[i];
    return text;
  }
  bool Shows(std::string_view cp437) const { return Text().find(cp437) != std::string::npos; }
  // Column and row of the first cell of `cp437`.
  std::pair<int, int> Find(std::string_view cp437) const {
    const std::size_t at = Text().find(cp437);
    return {static_cast<int>(at % 80), static_cast<int>(at / 80)};
  }
};

// The page drawn here as the VGA drew it: 9 × 16 pixels a cell, the ninth
// column repeating the eighth from C0h to DFh, `scale` pixels a dot.
Image Expected(const Dump& dump, const VgaFont& font, bool blink_shown, bool cursor_shown,
               int scale) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(dump.Bytes.data());
  ScreenFrame frame;
  frame.Cells = {b, kCellBytes};
  frame.CursorCol = b[kCellBytes];
  frame.CursorRow = b[kCellBytes + 1];
  frame.CursorStart = b[kCellBytes + 2];
  frame.CursorEnd = b[kCellBytes + 3];
  frame.CellBottom = b[kCellBytes + 4];
  const bool blink_mode = b[kCellBytes + 5] != 0;
  CursorLines cursor;
  const bool has_cursor = CursorScanLines(frame, cursor) && cursor_shown;
  Image image{720 * scale, 400 * scale, {}};
  image.Rgb.resize(static_cast<std::size_t>(image.Width) * image.Height * 3);
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) {
      const std::uint8_t code = b[(row * 80 + col) * 2], attr = b[(row * 80 + col) * 2 + 1];
      const int bg = blink_mode ? (attr >> 4) & 7 : attr >> 4;
      const int fg = blink_mode && (attr & 0x80) && !blink_shown ? bg : attr & 15;
      for (int y = 0; y < 16; ++y) {
        const std::uint8_t dots = font.Glyphs[code][y];
        for (int x = 0; x < 9; ++x) {
          const bool set =
              x < 8 ? (dots >> (7 - x)) & 1 : code >= 0xC0 && code <= 0xDF && (dots & 1);
          int colour = set ? fg : bg;
          if (has_cursor && col == frame.CursorCol && row == frame.CursorRow && y >= cursor.First &&
              y <= cursor.Last) {
            colour = attr & 15;
          }
          for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
              const std::size_t at =
                  (static_cast<std::size_t>((row * 16 + y) * scale + dy) * image.Width +
                   (col * 9 + x) * scale + dx) *
                  3;
              for (int c = 0; c < 3; ++c) {
                image.Rgb[at + c] = static_cast<std::uint8_t>(kamrel::testing::kVga[colour][c]);
              }
            }
          }
        }
      }
    }
  }
  return image;
}

class WindowScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<VirtualDisplay>();
    if (!display_->Running()) KAMREL_MISSING_PART() << "Xvfb cannot start here";
    std::string error;
    font_ = LoadVgaFont({}, error);
    ASSERT_TRUE(font_) << error;
  }

  void Start(std::vector<std::string> args) {
    args.insert(args.begin(), {KAMREL_WINDOW_DRIVER, "--dump", dir_.File("page")});
    program_ = std::make_unique<BackgroundProgram>(args, dir_.File(""), dir_.File("output"));
    ASSERT_TRUE(WaitUntil([&] { return (window_ = display_->FindWindow("KAMREL")) != 0; }, 20s))
        << ReadFile(dir_.File("output"));
  }
  Dump Page() const { return {ReadFile(dir_.File("page"))}; }

  // Whether the window shows the page last presented, in one of the phases
  // of blinking and cursor, at the window's own scale.
  bool ShowsPage(int scale, Dump* shown = nullptr) {
    const Dump page = Page();
    if (!page.Valid()) return false;
    last_shot_ = display_->Capture(window_);
    for (const bool blink : {true, false}) {
      for (const bool cursor : {true, false}) {
        last_expected_ = Expected(page, *font_, blink, cursor, scale);
        if (last_shot_ == last_expected_) {
          if (shown != nullptr) *shown = page;
          return true;
        }
      }
    }
    return false;
  }
  // Waits for the window to show the page presented last, which `wanted` accepts.
  void ExpectShown(const char* what, const std::function<bool(const Dump&)>& wanted,
                   int scale = 1) {
    Dump shown;
    const bool ok =
        WaitUntil([&] { return wanted(Page()) && ShowsPage(scale, &shown) && wanted(shown); }, 30s);
    if (!ok) {
      const std::string base = "/tmp/kamrel-window-" + std::string(what);
      testing::WritePng(base + "-shown.png", last_shot_);
      testing::WritePng(base + "-expected.png", last_expected_);
      ADD_FAILURE() << what << ": the window does not show the page; see " << base
                    << "-shown.png and -expected.png\n"
                    << ReadFile(dir_.File("output"));
    }
  }
  void Key(const std::string& key) { display_->Xdotool({"key", "--clearmodifiers", key}); }

  std::unique_ptr<VirtualDisplay> display_;
  std::optional<VgaFont> font_;
  ScratchDirectory dir_;
  std::unique_ptr<BackgroundProgram> program_;
  unsigned long window_ = 0;
  Image last_shot_, last_expected_;
};

TEST_F(WindowScreenTest, EveryGlyphAttributeBlinkAndCursorShowsAsTheVgaDrewIt) {
  Start({"show", "glyphs", "attrs", "attrs-blink", "cursor-line", "cursor-block"});
  const std::pair<const char*, std::string_view> pages[] = {
      {"glyphs", "\x01\x01\x02\x02"},   {"attrs", "Kam#"},
      {"attrs-blink", "Kam#"},          {"cursor-line", "cursor-line"},
      {"cursor-block", "cursor-block"},
  };
  Dump before;
  for (const auto& [name, text] : pages) {
    SCOPED_TRACE(name);
    ExpectShown(name,
                [&](const Dump& page) { return page.Bytes != before.Bytes && page.Shows(text); });
    before = Page();
    Key("n");
  }
  Key("q");
  EXPECT_EQ(program_->WaitForExit(10'000), 0) << ReadFile(dir_.File("output"));
}

TEST_F(WindowScreenTest, ThePageScalesByWholeNumbersCentredInTheWindow) {
  Start({"--scale", "2", "show", "glyphs"});
  int width = 0, height = 0;
  ASSERT_TRUE(display_->WindowSize(window_, width, height));
  EXPECT_EQ(width, 1440);
  EXPECT_EQ(height, 800);
  ExpectShown(
      "scale-2", [](const Dump& page) { return page.Shows("\x01\x01"); }, 2);

  // Twice the page fits 1600 × 1000, centred in black; 2.2 times does not.
  display_->Xdotool({"windowmove", std::to_string(window_), "0", "0"});
  display_->Xdotool({"windowsize", std::to_string(window_), "1600", "1000"});
  const bool centred = WaitUntil([&] {
    last_shot_ = display_->Capture(window_);
    last_expected_ = Expected(Page(), *font_, true, true, 2);
    if (last_shot_.Width != 1600 || last_shot_.Height != 1000) return false;
    for (int y = 0; y < 1000; ++y) {
      for (int x = 0; x < 1600; ++x) {
        const std::uint8_t* got = &last_shot_.Rgb[(static_cast<std::size_t>(y) * 1600 + x) * 3];
        const bool inside = x >= 80 && x < 1520 && y >= 100 && y < 900;
        for (int c = 0; c < 3; ++c) {
          const std::size_t at = (static_cast<std::size_t>(y - 100) * 1440 + (x - 80)) * 3 + c;
          if (got[c] != (inside ? last_expected_.Rgb[at] : 0)) return false;
        }
      }
    }
    return true;
  });
  if (!centred) testing::WritePng("/tmp/kamrel-window-centred-shown.png", last_shot_);
  EXPECT_TRUE(centred) << "see /tmp/kamrel-window-centred-shown.png";
  Key("q");
  EXPECT_EQ(program_->WaitForExit(10'000), 0) << ReadFile(dir_.File("output"));
}

TEST_F(WindowScreenTest, TheTitleGameAndQuestionShowPixelForPixelAndAClickOnNeinEnds) {
  Start({"game"});
  ExpectShown("title", [](const Dump& page) { return page.Shows("Weiter mit Tastendruck."); });
  Key("space");
  ExpectShown("level-prompt", [](const Dump& page) { return page.Shows("Spielstärke"_cp); });
  Key("Return");
  ASSERT_TRUE(WaitUntil([&] { return !Page().Shows("Spielstärke ["_cp); }));
  // Both hands: the left piece to the left, the right one to the right and
  // turned; then the pause holds the page still.
  for (const char* key : {"w", "p", "o", "F10"}) {
    Key(key);
    std::this_thread::sleep_for(100ms);
  }
  ExpectShown("game-paused", [](const Dump& page) { return page.Shows("P U N K T E"); });
  Key("Escape");
  // The end sound and the tune take a few seconds, longer on a busy machine,
  // and a key meanwhile is lost: one every two seconds after them. The Top
  // Twenty wants a key, and a name entry (for points) an Esc.
  auto next_key = std::chrono::steady_clock::now() + 8s;
  bool table_left = false;
  bool name_left = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const Dump page = Page();
        const bool after_tune = page.Shows("SORVIK Top Twenty") || page.Shows("Ihr Name:");
        if (!after_tune && !table_left && std::chrono::steady_clock::now() > next_key) {
          Key("x");
          next_key += 2s;
        } else if (!table_left && page.Shows("SORVIK Top Twenty") &&
                   page.Shows("Weiter mit Tastendruck.")) {
          Key("x");
          table_left = true;
        } else if (!name_left && page.Shows("Ihr Name:")) {
          Key("Escape");
          name_left = true;
        }
        return page.Shows("Noch ein Spiel"_cp);
      },
      40s));
  ExpectShown("question", [](const Dump& page) { return page.Shows("Noch ein Spiel"_cp); });

  const auto [col, row] = Page().Find("Nein");
  display_->Xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(col * 9 + 4),
                     std::to_string(row * 16 + 8)});
  display_->Xdotool({"click", "1"});
  EXPECT_EQ(program_->WaitForExit(20'000), 0) << ReadFile(dir_.File("output"));
}

TEST_F(WindowScreenTest, KeysOfTheXServerReachTheProgramAsBiosWords) {
  Start({"keys", dir_.File("keys")});
  for (const char* key :
       {"a", "shift+a", "alt+m", "ctrl+a", "F1", "F11", "F11", "Escape", "Up", "ctrl+c", "q"}) {
    Key(key);
  }
  ASSERT_EQ(program_->WaitForExit(20'000), 0) << ReadFile(dir_.File("output"));
  std::string logged = ReadFile(dir_.File("keys"));
  // The shift state of the X server's keyboard comes along; only the words matter here.
  std::vector<std::string> words;
  for (std::size_t at = 0; at + 4 <= logged.size(); at = logged.find('\n', at) + 1) {
    words.push_back(logged.substr(at, 4));
    if (logged.find('\n', at) == std::string::npos) break;
  }
  EXPECT_EQ(words, (std::vector<std::string>{"1E61", "1E41", "3200", "1E01", "3B00", "011B", "4800",
                                             "2E03", "1071"}));
}

class WindowEndingTest : public WindowScreenTest {};

// The close button ends the program as its own end does; a signal ends it
// by that signal once the exit procedures have run, so that whoever sent
// it can tell.
TEST_F(WindowEndingTest, ClosingTheWindowOrAHangUpEndsThroughTheExitProcedures) {
  struct Case {
    const char* Name;
    std::function<void()> End;
    int ExitCode;
  };
  const Case cases[] = {
      {"close button", [this] { display_->RequestClose(window_); }, 0},
      {"SIGHUP", [this] { kill(program_->Pid(), SIGHUP); }, 128 + SIGHUP},
      {"SIGTERM", [this] { kill(program_->Pid(), SIGTERM); }, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::remove(dir_.File("mark").c_str());
    Start({"wait", dir_.File("mark")});
    ASSERT_TRUE(WaitUntil([&] { return Page().Shows("Warte auf Tasten"); }));
    c.End();
    EXPECT_EQ(program_->WaitForExit(20'000), c.ExitCode) << ReadFile(dir_.File("output"));
    EXPECT_EQ(ReadFile(dir_.File("mark")), "exit\n");
    ASSERT_TRUE(WaitUntil([&] { return display_->FindWindow("KAMREL") == 0; }));
  }
}

// A crash, or a quit signal, ends the program at once; the run's swap
// files go with it.
TEST_F(WindowEndingTest, ACrashLeavesNoSwapFileBehind) {
  struct Case {
    const char* Name;
    std::function<void()> Crash;
  };
  const Case cases[] = {
      {"SIGQUIT", [this] { kill(program_->Pid(), SIGQUIT); }},
      {"segmentation fault", [this] { Key("s"); }},
      {"abort", [this] { Key("a"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchDirectory swap;
    const auto files_in = [&swap] {
      return std::distance(std::filesystem::directory_iterator(swap.Path()),
                           std::filesystem::directory_iterator());
    };
    Start({"files", swap.Path()});
    ASSERT_TRUE(WaitUntil([&] { return Page().Shows("Auslagerungsdateien"); }));
    ASSERT_EQ(files_in(), 2);
    c.Crash();
    const int code = program_->WaitForExit(20'000);
    EXPECT_NE(code, -1) << "the program did not end";
    EXPECT_NE(code, 0);
    EXPECT_EQ(files_in(), 0) << ReadFile(dir_.File("output"));
  }
}

TEST_F(WindowEndingTest, CtrlBreakAbortsAndLeavesTheMessageWhereTheProgramWasStarted) {
  Start({"wait", dir_.File("mark")});
  ASSERT_TRUE(WaitUntil([&] { return Page().Shows("Warte auf Tasten"); }));
  Key("ctrl+Pause");
  EXPECT_EQ(program_->WaitForExit(20'000), 255);
  EXPECT_EQ(ReadFile(dir_.File("mark")), "exit\n");
  EXPECT_EQ(ReadFile(dir_.File("output")), "Programm abgebrochen\n");
}

TEST_F(WindowEndingTest, TheGameItselfOpensItsWindowAndClosingItEndsIt) {
  program_ = std::make_unique<BackgroundProgram>(
      std::vector<std::string>{KAMREL_GAME_BINARY, "--window"}, dir_.File(""), dir_.File("output"));
  ASSERT_TRUE(WaitUntil([&] { return (window_ = display_->FindWindow("KAMREL")) != 0; }, 20s))
      << ReadFile(dir_.File("output"));
  int width = 0, height = 0;
  ASSERT_TRUE(display_->WindowSize(window_, width, height));
  // The largest whole scale that fits the 1600 × 1000 display.
  EXPECT_EQ(width, 1440);
  EXPECT_EQ(height, 800);
  display_->RequestClose(window_);
  EXPECT_EQ(program_->WaitForExit(20'000), 0) << ReadFile(dir_.File("output"));
}

}  // namespace
}  // namespace kamrel::platform

#endif  // KAMREL_HAVE_XVFB
