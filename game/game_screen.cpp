#include "base/cp437.h"
#include "game/game.h"
#include "game/shape_table.h"
#include "windows/window_stack.h"

namespace kamrel::game {

using namespace kamrel::literals;

namespace {

constexpr std::uint8_t kBorderChar = 0xB0;  // ░
constexpr std::uint8_t kMonoBlank = 0xB1;   // ▒

struct StatLine {
  std::uint8_t attr;
  std::string_view text;
};

}  // namespace

void Game::WellWindow() {
  screen_.text.SetWindow(State.WellLeft, 1, State.WellRight, 24);
  if (screen_.display_state.ColourMode) {
    screen_.text.SetColors(2, 15);
  } else {
    screen_.text.AttrReverse();
  }
}

void Game::PointsWindow() {
  screen_.text.SetWindow(2, 2, static_cast<std::uint8_t>(State.WellLeft - 4), 6);
  if (screen_.display_state.ColourMode) {
    screen_.text.SetColors(2, 15);
  } else {
    screen_.text.AttrReverse();
  }
}

void Game::StatsWindow() {
  screen_.text.SetWindow(static_cast<std::uint8_t>(State.WellRight + 4), 2, 79, 12);
}

void Game::PreviewWindow(int slot) {
  if (slot == 0) {
    screen_.text.SetWindow(2, 19, static_cast<std::uint8_t>(State.WellLeft - 4), 24);
  } else {
    screen_.text.SetWindow(static_cast<std::uint8_t>(State.WellRight + 4), 19, 79, 24);
  }
  if (screen_.display_state.ColourMode) {
    screen_.text.SetColors(7, 7);
  } else {
    screen_.text.AttrReverse();
  }
  screen_.text.ClearWindow();
}

void Game::NewGame() {
  screen::TextScreen& text = screen_.text;
  windows::TextWriter& writer = toolkit_.writer;
  windows::WindowStack& windows = toolkit_.windows;
  const bool colour = screen_.display_state.ColourMode;
  // Colour screens take fixed attributes, monochrome ones the reverse mode.
  const auto panel_colours = [&](std::uint8_t background, std::uint8_t foreground) {
    if (colour) {
      text.SetColors(background, foreground);
    } else {
      text.AttrReverse();
    }
  };

  screen_.switches.SoundEnabled = 1;
  machine_.Randomize();
  State.Well.Clear();
  State.RunCount = {};
  State.PieceStat = {};
  State.Slots[0].Dropping = State.Slots[1].Dropping = false;
  State.RowsRemoved = 0;
  State.TotalPieces = 0;
  for (int slot = 0; slot < 2; ++slot) {
    PieceSlot& piece = State.Slots[slot];
    piece.NextShape = StartShapes[machine_.Random().Random(7)];
    State.RunCount[slot][piece.NextShape] = 1;
  }
  State.RowCounting = true;
  State.PreviewOn = false;
  State.PreviewUsed = false;
  State.EscPressed = false;
  // Esc can end a game between a drop and the landing it has already scored.
  State.DropScored = false;
  State.Score = 0;
  State.Bonus = 0;
  State.MarqueePos = {1, 1};
  State.MarqueeFirst = {1, 4};

  text.SetWindow(1, 1, 80, 25);
  text.AttrLow();
  text.ClearWindow();
  State.WellLeft = static_cast<std::uint8_t>((screen_.info.ScreenCols - kWellColumns) / 2 + 1);
  State.WellRight = static_cast<std::uint8_t>(State.WellLeft + kWellColumns - 1);
  const std::uint8_t left = State.WellLeft;
  const std::uint8_t right = State.WellRight;

  text.SetWindow(static_cast<std::uint8_t>(left - 2), 1, static_cast<std::uint8_t>(right + 2), 25);
  windows.SetWindowBlankChar(kBorderChar);
  if (colour) {
    text.AttrReverse();
  } else {
    text.AttrLow();
  }
  text.ClearWindow();

  text.SetWindow(left, 1, right, 25);
  windows.SetWindowBlankChar(' ');
  if (colour) text.SetCurAttr(kStripeAttr);
  for (int row = 1; row <= kWellRows; ++row) writer.WriteStr(kEmptyWellRow);

  text.SetWindow(1, 1, 80, 25);
  writer.PlaceFrame(1, 1, 18, 17, windows::kDefaultFrame, "L");
  if (!colour) windows.SetWindowBlankChar(kMonoBlank);
  panel_colours(15, 2);
  writer.WriteAt(2, 1, "  P U N K T E   "_cp, {});

  text.SetWindow(2, 2, static_cast<std::uint8_t>(left - 4), 7);
  panel_colours(2, 15);
  text.ClearWindow();
  writer.WriteAt(2, 2, "S-Grad:       "_cp, {});
  writer.WriteAt(2, 3, "Balken:       "_cp, {});
  writer.WriteAt(2, 4, "Punkte:       "_cp, {});
  writer.WriteAt(2, 5, "/Bonus:       "_cp, {});
  ShowLevel();
  ShowRows();
  ShowScore();

  text.SetWindow(1, 1, 80, 25);
  writer.WriteAt(1, 7, "╠                ╣"_cp, "L");
  writer.WriteAt(2, 7, "   H I L F E    "_cp, "R");

  text.SetWindow(2, 8, static_cast<std::uint8_t>(left - 4), 16);
  panel_colours(5, 11);
  text.ClearWindow();
  constexpr std::array<std::string_view, 8> kHelp = {
      "W↔I: links    "_cp, "R↔P: rechts   "_cp, "E↔O: drehen   "_cp, "F↔J: ablegen  "_cp,
      "T↔U: tauschen "_cp, "+: schneller  "_cp, "Z: Vorausschau"_cp, "SPACE: ablegen"_cp};
  for (std::size_t i = 0; i < kHelp.size(); ++i) {
    writer.WriteAt(2, static_cast<std::uint8_t>(i + 2), kHelp[i], {});
  }

  text.SetWindow(1, 1, 80, 25);
  writer.PlaceFrame(static_cast<std::uint8_t>(right + 3), 1, 18, 13, windows::kDefaultFrame, "L");
  panel_colours(1, 15);
  writer.WriteAt(static_cast<std::uint8_t>(right + 4), 1, "   Statistik    "_cp, {});

  text.SetWindow(static_cast<std::uint8_t>(right + 4), 2, 79, 12);
  text.AttrReverse();
  text.ClearWindow();
  constexpr std::array<StatLine, 7> kStats = {{{0x90, "   Blau:    0 "_cp},
                                               {0x40, "    Rot:    0 "_cp},
                                               {0xA0, "   Grün:    0 "_cp},
                                               {0xB0, " Türkis:    0 "_cp},
                                               {0xF0, "   Weiß:    0 "_cp},
                                               {0x50, "   Lila:    0 "_cp},
                                               {0x60, "  Braun:    0 "_cp}}};
  for (std::size_t i = 0; i < kStats.size(); ++i) {
    if (colour) {
      text.SetCurAttr(kStats[i].attr);
    } else {
      text.AttrReverse();
    }
    writer.WriteAt(2, static_cast<std::uint8_t>(i + 2), kStats[i].text, {});
  }
  text.AttrReverse();
  writer.WriteAt(2, 9, "──────────────"_cp, {});
  writer.WriteAt(2, 10, "      Σ:    0 "_cp, {});

  text.SetWindow(1, 1, 80, 25);
  writer.PlaceFrame(static_cast<std::uint8_t>(right + 3), 14, 18, 4, windows::kDefaultFrame, "L");
  panel_colours(8, 15);
  writer.WriteAt(static_cast<std::uint8_t>(right + 4), 14, "  K A M R E L   "_cp, {});

  writer.PlaceFrame(1, 18, 18, 8, windows::kDefaultFrame, "L");
  writer.PlaceFrame(static_cast<std::uint8_t>(right + 3), 18, 18, 8, windows::kDefaultFrame, "L");
  panel_colours(6, 11);
  writer.WriteAt(2, 18, "  Vorausschau   "_cp, {});
  writer.WriteAt(static_cast<std::uint8_t>(right + 4), 18, "  Vorausschau   "_cp, {});

  windows.SetWindowBlankChar(' ');
  ClearPreview(0);
  ClearPreview(1);
  AskLevel();
  WellWindow();
  text.HideCursor();
  if (SpawnPiece(0)) SpawnPiece(1);
}

}  // namespace kamrel::game
