#include "game/game.h"

namespace kamrel::game {

void Game::LoadHighScores() { HighScores = {}; }

void Game::SaveHighScores() {}

void Game::HandleHighScore(std::uint8_t, std::uint8_t) {}

}  // namespace kamrel::game
