/*
 * Gives the piece, turn, scoring and screen operations bodies that do almost nothing, enough for
 * RunGames to go through its sequence without real play. It cannot be linked together with
 * game_screen.cpp, which defines NewGame and the window methods as well.
 */
#include "game/game.h"

namespace kamrel::game {

std::uint8_t Game::TryPlace(int) { return 2; }
void Game::ClearPieceCells(int) {}
void Game::LockPiece(int) {}
void Game::DrawPiece(int, int, std::uint8_t) {}
void Game::ErasePiece(int) {}
bool Game::SpawnPiece(int) { return true; }
void Game::ChooseNextShape(int) {}
void Game::MergeRunCounts(int, std::uint8_t, std::uint8_t) {}
void Game::TogglePreview() {}
void Game::ShowPreview(int) {}
void Game::ClearPreview(int) {}
bool Game::MovePiece(int, int) { return false; }
bool Game::RotatePiece(int) { return false; }
bool Game::SwapShapes() { return false; }
bool Game::StepDown(int) { return false; }
bool Game::DropPiece(int) { return false; }
void Game::GravityStep(int) {}
void Game::RemoveFullRows() {}
// Ends the game in its first turn, as otherwise RunGames would never leave its turn loop.
void Game::PlayTurn() { State.EscPressed = true; }
void Game::ScorePiece(int, bool) {}
void Game::CheckLevelUp(std::uint16_t) {}
void Game::ScoreRows(std::uint16_t) {}
void Game::SpeedUp() {}
void Game::SetLevelSpeed() {
  // The same value as SpeedTable's entry for level 0.
  screen_.timer.SetTickDivider(130);
  screen_.timer.ProgramTimerChannel(0);
}
void Game::AskLevel() {}
void Game::ShowLevel() {}
void Game::ShowRows() {}
void Game::ShowScore() {}
void Game::ShowPieceStats(int) {}
void Game::NewGame() {
  // A score of 0 beats no place, so HandleHighScore asks for no name.
  State.Score = 0;
  State.EscPressed = false;
}
void Game::WellWindow() {}
void Game::PointsWindow() {}
void Game::StatsWindow() {}
void Game::PreviewWindow(int) {}

}  // namespace kamrel::game
