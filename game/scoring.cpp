#include <algorithm>

#include "base/cp437.h"
#include "game/game.h"
#include "game/screen_layout.h"
#include "game/shape_table.h"
#include "screen/formatting.h"

namespace kamrel::game {

using namespace kamrel::literals;

namespace {

String255 Decimal(std::uint16_t value, std::uint8_t width) {
  return screen::FormatNumber(value, 10, width, ' ', screen::NumKind::Unsigned16);
}

}  // namespace

void Game::ScorePiece(int slot, bool redraw) {
  if (State.DropScored) {
    State.DropScored = false;  // the drop already scored this landing
  } else {
    const PieceSlot& piece = State.Slots[slot];
    const std::uint16_t old_score = State.Score;
    const int bottom = piece.Row + ShapeTable[piece.Shape].HeightRows;
    int points = 26 - bottom + 2 * State.Level;
    if (State.PreviewUsed) points = std::max(points / 2, 1);
    State.PreviewUsed = State.PreviewOn;
    State.Score = static_cast<std::uint16_t>(State.Score + points);
    CheckLevelUp(old_score);
  }
  if (redraw) ShowScore();
}

void Game::CheckLevelUp(std::uint16_t old_score) {
  // Only the points of the pieces raise the level, not the bonus.
  const auto earned = static_cast<std::uint16_t>(State.Score - State.Bonus);
  const auto earned_before = static_cast<std::uint16_t>(old_score - State.Bonus);
  if (earned / 1000 <= earned_before / 1000) return;
  if (State.Level < 9) {
    ++State.Level;
    SetLevelSpeed();
    ShowLevel();
  }
  screen_.sound.PlayNote(4, 1, 10);
}

void Game::ScoreRows(std::uint16_t n) {
  if (n <= 1) return;
  auto bonus = static_cast<std::uint16_t>(5 * (State.Level + 1) * (n * (n - 1) / 2));
  if (State.PreviewUsed) bonus = static_cast<std::uint16_t>(bonus / 2);
  State.Bonus = static_cast<std::uint16_t>(State.Bonus + bonus);
  State.Score = static_cast<std::uint16_t>(State.Score + bonus);
  ShowScore();
}

void Game::SpeedUp() {
  if (State.Level > 8) return;
  ++State.Level;
  SetLevelSpeed();
  ShowLevel();
}

void Game::SetLevelSpeed() {
  screen_.timer.SetTickDivider(SpeedTable[State.Level]);
  screen_.timer.ProgramTimerChannel(0);
}

void Game::AskLevel() {
  String255 text = screen::WordStr(State.StartLevel);
  String255 prompt("Ihre Spielstärke [0.."_cp);
  prompt.Append(screen::WordStr(9)).Append("]: "_cp);
  if (toolkit_.input.InputBox(text, 1, 3, CharRange('0', '9'), false, prompt, {},
                              "Spielstärke"_cp)) {
    std::uint16_t pos = 1;
    screen::NumStatus status = screen::NumStatus::Ok;
    // An empty field reads as 1, as the parser answers for no number.
    State.Level = static_cast<std::uint8_t>(
        screen::ParseNumber(text, pos, 10, 0, 9, screen::NumKind::Unsigned16, status));
    ShowLevel();
  }
  State.StartLevel = State.Level;
}

void Game::ShowLevel() {
  PointsWindow();
  toolkit_.writer.WriteAt(kPointsValueCol, kLevelRow, Decimal(State.Level, kPointsWidth), {});
  WellWindow();
}

void Game::ShowRows() {
  PointsWindow();
  toolkit_.writer.WriteAt(kPointsValueCol, kRowsRow, Decimal(State.RowsRemoved, kPointsWidth), {});
  WellWindow();
}

void Game::ShowScore() {
  PointsWindow();
  toolkit_.writer.WriteAt(kPointsValueCol, kScoreRow, Decimal(State.Score, kPointsWidth), {});
  toolkit_.writer.WriteAt(kPointsValueCol, kBonusRow, Decimal(State.Bonus, kPointsWidth), {});
  WellWindow();
}

void Game::ShowPieceStats(int slot) {
  const std::uint8_t shape = State.Slots[slot].Shape;
  StatsWindow();
  PanelColours(ShapeTable[shape].Color, Colour::Black);
  toolkit_.writer.WriteAt(kStatsValueCol, ShapeTable[shape].StatRow,
                          Decimal(State.PieceStat[shape], kStatsWidth), {});
  screen_.text.AttrReverse();
  toolkit_.writer.WriteAt(kStatsValueCol, kTotalRow, Decimal(State.TotalPieces, kStatsWidth), {});
  WellWindow();
}

}  // namespace kamrel::game
