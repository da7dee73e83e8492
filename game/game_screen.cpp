/*
 * Builds the screen of a new game and defines the text windows for the well and the panels beside
 * it. NewGame resets the game state, draws the screen from the well outwards, asks for the level
 * and brings in the first pieces. The drawing steps share the current window, attribute and blank
 * character, so each sets what it needs before it writes. The panels take their positions from
 * WellLeft and WellRight, which DrawWellAndBorder computes; it has to run before them.
 */
#include "base/cp437.h"
#include "game/game.h"
#include "game/screen_layout.h"
#include "game/shape_table.h"
#include "windows/window_stack.h"

namespace kamrel::game {

using namespace kamrel::literals;

namespace {

constexpr std::uint8_t kMonoBlank = 0xB1;  // ▒

}  // namespace

void Game::PanelColours(Colour background, Colour foreground) {
  // Colour screens take fixed attributes, monochrome ones the reverse mode.
  if (screen_.display_state.ColourMode) {
    // Attr takes the foreground first, the reverse of this method's own parameter order.
    screen_.text.SetCurAttr(Attr(foreground, background));
  } else {
    screen_.text.AttrReverse();
  }
}

void Game::WellWindow() {
  screen_.text.SetWindow(State.WellLeft, 1, State.WellRight, 24);
  PanelColours(Colour::Green, Colour::White);
}

void Game::PointsWindow() {
  screen_.text.SetWindow(kPanelLeft, kPanelTop, static_cast<std::uint8_t>(State.WellLeft - 4), 6);
  PanelColours(Colour::Green, Colour::White);
}

// Sets no colours, unlike the windows for the well and points; the caller chooses the attribute.
void Game::StatsWindow() {
  screen_.text.SetWindow(static_cast<std::uint8_t>(State.WellRight + kStatsGap), kPanelTop, 79, 12);
}

void Game::PreviewWindow(int slot) {
  if (slot == 0) {
    screen_.text.SetWindow(kPanelLeft, kPreviewTop, static_cast<std::uint8_t>(State.WellLeft - 4),
                           24);
  } else {
    screen_.text.SetWindow(static_cast<std::uint8_t>(State.WellRight + kStatsGap), kPreviewTop, 79,
                           24);
  }
  // On a colour screen foreground and background are the same grey, so text written with this
  // attribute would not show.
  PanelColours(Colour::LightGrey, Colour::LightGrey);
  screen_.text.ClearWindow();
}

void Game::NewGame() {
  ResetGame();
  DrawWellAndBorder();
  // Monochrome panels show ▒ where they are empty.
  if (!screen_.display_state.ColourMode) toolkit_.windows.SetWindowBlankChar(kMonoBlank);
  DrawPointsPanel();
  DrawHelpPanel();
  DrawStatsPanel();
  DrawNameBox();
  DrawPreviewPanels();
  // Undoes the monochrome ▒ before anything else is cleared; otherwise later clears would fill
  // with it as well.
  toolkit_.windows.SetWindowBlankChar(' ');
  ClearPreview(0);
  ClearPreview(1);
  AskLevel();
  // Selects the well's window and colours again after the level prompt, ready for the pieces.
  WellWindow();
  screen_.text.HideCursor();
  // The second piece is tried only when the first one was placed.
  if (SpawnPiece(0)) SpawnPiece(1);
}

void Game::ResetGame() {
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
    // Picks one of the seven start shapes and counts it as a run of one. RunCount must already be
    // zeroed, so that the drawn shape is the slot's only nonzero count.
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
}

void Game::DrawWellAndBorder() {
  screen::TextScreen& text = screen_.text;
  windows::WindowStack& windows = toolkit_.windows;
  const bool colour = screen_.display_state.ColourMode;
  text.SetWindow(1, 1, 80, 25);
  text.AttrLow();
  text.ClearWindow();
  State.WellLeft = WellLeftFor(screen_.info.ScreenCols);
  // Inclusive: the last column inside the well, not the first one of the border.
  State.WellRight = static_cast<std::uint8_t>(State.WellLeft + kWellColumns - 1);
  const std::uint8_t left = State.WellLeft;
  const std::uint8_t right = State.WellRight;

  text.SetWindow(static_cast<std::uint8_t>(left - kBorderWidth), 1,
                 static_cast<std::uint8_t>(right + kBorderWidth), 25);
  // The border is not drawn piece by piece: a window wider than the well is cleared with the
  // border character as its blank, and the empty well rows then overwrite the middle.
  windows.SetWindowBlankChar(kBorderChar);
  if (colour) {
    text.AttrReverse();
  } else {
    text.AttrLow();
  }
  text.ClearWindow();

  // Row 25 under the well keeps the border.
  text.SetWindow(left, 1, right, 25);
  windows.SetWindowBlankChar(' ');
  if (colour) text.SetCurAttr(kStripeAttr);
  for (int row = 1; row <= kWellRows; ++row) toolkit_.writer.WriteStr(kEmptyWellRow);
}

void Game::DrawPointsPanel() {
  windows::TextWriter& writer = toolkit_.writer;
  // The frame holds the help panel too.
  screen_.text.SetWindow(1, 1, 80, 25);
  writer.PlaceFrame(1, 1, 18, 17, windows::kDefaultFrame, "L");
  PanelColours(Colour::White, Colour::Green);
  // Written while the window is the whole screen, so these are screen positions. The 16 characters
  // fill columns 2 to 17, between the corners of the 18-column frame.
  writer.WriteAt(2, 1, "  P U N K T E   "_cp, {});

  screen_.text.SetWindow(2, 2, static_cast<std::uint8_t>(State.WellLeft - 4), 7);
  PanelColours(Colour::Green, Colour::White);
  screen_.text.ClearWindow();
  writer.WriteAt(2, 2, "S-Grad:       "_cp, {});
  writer.WriteAt(2, 3, "Balken:       "_cp, {});
  writer.WriteAt(2, 4, "Punkte:       "_cp, {});
  writer.WriteAt(2, 5, "/Bonus:       "_cp, {});
  // The values come after the clear and the labels, which would otherwise wipe them out.
  ShowLevel();
  ShowRows();
  ShowScore();
}

void Game::DrawHelpPanel() {
  windows::TextWriter& writer = toolkit_.writer;
  screen_.text.SetWindow(1, 1, 80, 25);
  // Splits the shared frame at row 7 with 1 + 16 + 1 characters. DrawPointsPanel clears down to
  // row 7, so it must run first or it would erase this title.
  writer.WriteAt(1, 7, "╠                ╣"_cp, "L");
  writer.WriteAt(2, 7, "   H I L F E    "_cp, "R");

  screen_.text.SetWindow(2, 8, static_cast<std::uint8_t>(State.WellLeft - 4), 16);
  PanelColours(Colour::Magenta, Colour::LightCyan);
  screen_.text.ClearWindow();
  constexpr std::array<std::string_view, 8> kHelp = {
      "W↔I: links    "_cp, "R↔P: rechts   "_cp, "E↔O: drehen   "_cp, "F↔J: ablegen  "_cp,
      "T↔U: tauschen "_cp, "+: schneller  "_cp, "Z: Vorausschau"_cp, "SPACE: ablegen"_cp};
  // Rows count from the window's top at screen row 8: the eight lines use window rows 2 to 9,
  // which are screen rows 9 to 16.
  for (std::size_t i = 0; i < kHelp.size(); ++i) {
    writer.WriteAt(2, static_cast<std::uint8_t>(i + 2), kHelp[i], {});
  }
}

void Game::DrawStatsPanel() {
  screen::TextScreen& text = screen_.text;
  windows::TextWriter& writer = toolkit_.writer;
  const auto right = State.WellRight;
  text.SetWindow(1, 1, 80, 25);
  writer.PlaceFrame(static_cast<std::uint8_t>(right + 3), 1, 18, 13, windows::kDefaultFrame, "L");
  PanelColours(Colour::Blue, Colour::White);
  writer.WriteAt(static_cast<std::uint8_t>(right + 4), 1, "   Statistik    "_cp, {});

  StatsWindow();
  text.AttrReverse();
  text.ClearWindow();
  // One line for each kind, in the order of StartShapes, on the kind's colour.
  constexpr std::array<std::string_view, 7> kStatLabels = {
      "   Blau:    0 "_cp, "    Rot:    0 "_cp, "   Grün:    0 "_cp, " Türkis:    0 "_cp,
      "   Weiß:    0 "_cp, "   Lila:    0 "_cp, "  Braun:    0 "_cp};
  for (std::size_t i = 0; i < kStatLabels.size(); ++i) {
    // Labels, StartShapes and colours are matched by index alone, so a change to the order of
    // StartShapes needs the same change in kStatLabels. The zeros in the labels agree with the
    // counts ResetGame has cleared.
    const ShapeRec& kind = ShapeTable[StartShapes[i]];
    PanelColours(kind.Color, Colour::Black);
    writer.WriteAt(2, kind.StatRow, kStatLabels[i], {});
  }
  text.AttrReverse();
  writer.WriteAt(2, 9, "──────────────"_cp, {});
  writer.WriteAt(2, kTotalRow, "      Σ:    0 "_cp, {});
}

void Game::DrawNameBox() {
  const auto right = State.WellRight;
  screen_.text.SetWindow(1, 1, 80, 25);
  // Four rows from 14 reach row 17, filling the gap between the statistics frame, which ends at
  // 13, and the preview frame, which starts at 18.
  toolkit_.writer.PlaceFrame(static_cast<std::uint8_t>(right + 3), 14, 18, 4,
                             windows::kDefaultFrame, "L");
  PanelColours(Colour::DarkGrey, Colour::White);
  toolkit_.writer.WriteAt(static_cast<std::uint8_t>(right + 4), 14, "  K A M R E L   "_cp, {});
}

// Draws just the frames and titles; NewGame calls ClearPreview for both slots afterwards.
void Game::DrawPreviewPanels() {
  windows::TextWriter& writer = toolkit_.writer;
  const auto right = State.WellRight;
  screen_.text.SetWindow(1, 1, 80, 25);
  writer.PlaceFrame(1, 18, 18, 8, windows::kDefaultFrame, "L");
  writer.PlaceFrame(static_cast<std::uint8_t>(right + 3), 18, 18, 8, windows::kDefaultFrame, "L");
  PanelColours(Colour::Brown, Colour::LightCyan);
  writer.WriteAt(2, 18, "  Vorausschau   "_cp, {});
  writer.WriteAt(static_cast<std::uint8_t>(right + 4), 18, "  Vorausschau   "_cp, {});
}

}  // namespace kamrel::game
