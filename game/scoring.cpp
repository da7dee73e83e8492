#include <algorithm>

#include "base/cp437.h"
#include "game/game.h"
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
  toolkit_.writer.WriteAt(10, 2, Decimal(State.Level, 5), {});
  WellWindow();
}

void Game::ShowRows() {
  PointsWindow();
  toolkit_.writer.WriteAt(10, 3, Decimal(State.RowsRemoved, 5), {});
  WellWindow();
}

void Game::ShowScore() {
  PointsWindow();
  toolkit_.writer.WriteAt(10, 4, Decimal(State.Score, 5), {});
  toolkit_.writer.WriteAt(10, 5, Decimal(State.Bonus, 5), {});
  WellWindow();
}

void Game::ShowPieceStats(int slot) {
  const std::uint8_t shape = State.Slots[slot].Shape;
  StatsWindow();
  PanelColours(ShapeTable[shape].Color, Colour::Black);
  toolkit_.writer.WriteAt(11, ShapeTable[shape].StatRow, Decimal(State.PieceStat[shape], 4), {});
  screen_.text.AttrReverse();
  toolkit_.writer.WriteAt(11, 10, Decimal(State.TotalPieces, 4), {});
  WellWindow();
}

}  // namespace kamrel::game
