/*
 * Runs the terminal driver inside a tmux pane of a chosen size and checks what the pane then
 * shows. Each test builds a command line with Driver, whose environment settles the colour depth,
 * and starts a TmuxSession with it. The driver draws in its own time, so the tests poll: they
 * capture the pane again and again through WaitUntil until it matches the page, the notice or the
 * cell they wait for. Sizes below 80 by 25 must give a notice, larger ones a centred page.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/missing_part.h"
#include "tests/tmux/pane_capture.h"
#include "tests/tmux/test_pages.h"
#include "tests/tmux/tmux_session.h"

namespace kamrel::platform {
namespace {

using testing::Difference;
using testing::TmuxSession;
using testing::WaitUntil;
namespace pages = test_pages;

// Environment is pasted unquoted into a shell command, so its assignments are separated by blanks
// and no value may hold one.
struct DepthCase {
  const char* Name;
  const char* Environment;
  ColourDepth Depth;
};
// GoogleTest finds this by the argument's namespace and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.Name; }

// A test of the driver in tmux, with or without parameters.
template <class Test>
class InTmux : public Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) KAMREL_MISSING_PART() << "tmux is not installed";
  }
};

// The terminal driver's command line, in `environment`.
std::string Driver(const std::string& environment, const std::string& args) {
  // An assignment without a value, as in "env TERM=xterm COLORTERM= ...", overrides what the pane
  // would otherwise hand down to the driver.
  return "env " + environment + " " + KAMREL_TERMINAL_DRIVER + " " + args;
}

class TerminalRenderTest : public InTmux<::testing::TestWithParam<DepthCase>> {};

// Every colour pair with bright backgrounds, every glyph, and full pages
// of changing cells arrive in the pane exactly.
TEST_P(TerminalRenderTest, PaneShowsEveryPageCellForCell) {
  const DepthCase& depth = GetParam();
  // The page names must stand in the same order as in the table below, since the loop pairs them
  // by position and types "n" to go on.
  TmuxSession tmux(80, 25, Driver(depth.Environment, "show attrs glyphs noise1 noise2"));
  const std::pair<const char*, pages::Page> sequence[] = {{"attrs", pages::Attributes()},
                                                          {"glyphs", pages::Glyphs()},
                                                          {"noise1", pages::Noise(1)},
                                                          {"noise2", pages::Noise(2)}};
  for (const auto& [name, page] : sequence) {
    std::string difference;
    // A capture taken halfway through drawing differs and is simply tried again. The last
    // difference is kept outside the lambda for the failure message.
    const bool same = WaitUntil([&] {
      difference = Difference(tmux.Capture(true), page, depth.Depth);
      return difference.empty();
    });
    EXPECT_TRUE(same) << name << ": " << difference;
    tmux.SendKeys({"n"});
  }
}

// The last argument turns Name into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Depths, TerminalRenderTest,
    ::testing::Values(
        DepthCase{"Direct", "TERM=xterm-256color COLORTERM=truecolor", ColourDepth::Direct},
        DepthCase{"Indexed256", "TERM=xterm-256color COLORTERM=", ColourDepth::Indexed256},
        DepthCase{"Ansi16", "TERM=xterm COLORTERM=", ColourDepth::Ansi16}),
    [](const auto& info) { return std::string(info.param.Name); });

class TerminalLayoutTest : public InTmux<::testing::Test> {};

TEST_F(TerminalLayoutTest, LargerTerminalShowsThePageCentred) {
  TmuxSession tmux(100, 30, Driver("TERM=xterm-256color COLORTERM=truecolor", "show glyphs"));
  std::string difference;
  EXPECT_TRUE(WaitUntil([&] {
    // The margins are half of what is left over: (100 - 80) / 2 = 10 columns and (30 - 25) / 2 = 2
    // rows, rounded down.
    difference = Difference(tmux.Capture(true), pages::Glyphs(), ColourDepth::Direct, 10, 2);
    return difference.empty();
  })) << difference;
}

// Too small: a notice, and the program stands still (the key typed
// meanwhile is not taken); large enough again: the page, in full.
TEST_F(TerminalLayoutTest, TooSmallShowsANoticeUntilLargeEnough) {
  TmuxSession tmux(60, 20, Driver("TERM=xterm-256color COLORTERM=truecolor", "show glyphs"));
  EXPECT_TRUE(tmux.WaitFor("zu klein"));
  tmux.SendKeys({"q"});
  tmux.Resize(80, 25);
  std::string difference;
  EXPECT_TRUE(WaitUntil([&] {
    difference = Difference(tmux.Capture(true), pages::Glyphs(), ColourDepth::Direct);
    return difference.empty();
  })) << difference;
  // Only the width falls short here; one dimension is enough to bring the notice back.
  tmux.Resize(70, 25);
  EXPECT_TRUE(tmux.WaitFor("zu klein"));
  tmux.Resize(90, 27);
  EXPECT_TRUE(WaitUntil([&] {
    // At 90 by 27 the page starts at column (90 - 80) / 2 = 5 and row (27 - 25) / 2 = 1.
    difference = Difference(tmux.Capture(true), pages::Glyphs(), ColourDepth::Direct, 5, 1);
    return difference.empty();
  })) << difference;
}

// The pane's rows without trailing blanks.
std::vector<std::string> Rows(const std::string& capture) {
  std::vector<std::string> rows;
  std::size_t from = 0;
  // Each row ends at its newline, and text after the last newline is dropped. Blank rows stay as
  // "", so an index is still the pane's row: "  ab  \n\n" gives {"  ab", ""}.
  for (std::size_t end; (end = capture.find('\n', from)) != std::string::npos; from = end + 1) {
    std::string row = capture.substr(from, end - from);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// Shown has one entry for each pane row, blank ones included, because the whole list is compared.
struct NoticeCase {
  const char* Name;
  int Cols, Rows;
  std::vector<std::string> Shown;  // "~" stands for a no-break space
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.Name; }

class TooSmallNoticeTest : public InTmux<::testing::TestWithParam<NoticeCase>> {};

// However small the terminal, the notice is words that fit, as many lines
// as fit, and nothing written over anything else.
TEST_P(TooSmallNoticeTest, NoticeIsBrokenIntoWordsThatFit) {
  const NoticeCase& c = GetParam();
  TmuxSession tmux(c.Cols, c.Rows, Driver("TERM=xterm-256color", "show glyphs"));
  std::vector<std::string> expected;
  for (std::string row : c.Shown) {
    // The replacement holds no "~", so the search moves on to the next one and ends.
    for (std::size_t at; (at = row.find('~')) != std::string::npos;) row.replace(at, 1, "\u00A0");
    expected.push_back(row);
  }
  EXPECT_TRUE(WaitUntil([&] { return Rows(tmux.Capture()) == expected; })) << tmux.Capture();
}

// Lines are centred: the first has 26 characters, so 60 columns leave (60 - 26) / 2 = 17 blanks
// before it and 30 columns leave 2. With "Zeichen," the second line would need 31 columns, one too
// many for Narrow, so that word wraps. The no-break spaces keep the sizes in one piece.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TooSmallNoticeTest,
    ::testing::Values(NoticeCase{"Wide",
                                 60,
                                 5,
                                 {"", "                 Das Terminal ist zu klein.",
                                  "              KAMREL braucht 80~×~25 Zeichen,",
                                  "                   jetzt sind es 60~×~5.", ""}},
                      NoticeCase{"Narrow",
                                 30,
                                 5,
                                 {"  Das Terminal ist zu klein.", "    KAMREL braucht 80~×~25",
                                  "           Zeichen,", "    jetzt sind es 30~×~5.", ""}},
                      NoticeCase{"Tiny", 10, 3, {"   Das", " Terminal", "  ist zu"}},
                      NoticeCase{"OneCell", 1, 1, {"D"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TerminalLayoutTest, NoColorDrawsTheMonochromeAttributes) {
  TmuxSession tmux(80, 25,
                   Driver("TERM=xterm-256color COLORTERM=truecolor NO_COLOR=1", "show attrs"));
  // Attribute a is at row a / 16, columns a % 16 * 5 onwards.
  auto cell = [&](int attr) {
    // Each call captures the pane afresh. While the page is not drawn yet, rows may be missing or
    // short, and an empty cell is returned instead of reading past them.
    const auto rows = testing::ParseCapture(tmux.Capture(true));
    const int row = attr / 16, col = attr % 16 * 5;
    return row < static_cast<int>(rows.size()) && col < static_cast<int>(rows[row].size())
               ? rows[row][col]
               : testing::Shown{};
  };
  // This wait comes first because the checks below look only once. For 0x07 the cell is row 0,
  // column 7 * 5 = 35.
  EXPECT_TRUE(WaitUntil([&] { return cell(0x07).Glyph == "K"; }));
  EXPECT_FALSE(cell(0x07).Bold || cell(0x07).Underline || cell(0x07).Reverse);
  EXPECT_TRUE(cell(0x0F).Bold);
  EXPECT_TRUE(cell(0x01).Underline);
  EXPECT_TRUE(cell(0x70).Reverse);
  EXPECT_EQ(cell(0x00).Glyph, " ");
  EXPECT_EQ(cell(0x1E).Fg, "default") << "no colour at all";
  EXPECT_EQ(cell(0x1E).Bg, "default");
}

}  // namespace
}  // namespace kamrel::platform
