#include "game/game.h"

namespace kamrel::game {

// Thin until the Top Twenty is built: no table is read, shown or stored.
void Game::LoadHighScores() { HighScores = {}; }

void Game::SaveHighScores() {}

void Game::HandleHighScore(std::uint8_t, std::uint8_t) {}

}  // namespace kamrel::game
