// The game module: the state of the whole run and every operation of the
// game, from the sequence of games down to a single piece. Its operations
// live in one file per concern: game_sequence, pieces, piece_mechanics,
// turn_loop, scoring, game_screen, high_scores, presentation.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "game/game_state.h"
#include "game/high_score_table.h"
#include "game/tunes.h"
#include "platform/platform.h"
#include "screen/screen_module.h"
#include "toolkit/toolkit_module.h"

namespace kamrel::game {

class Game {
 public:
  Game(platform::Platform& machine, screen::ScreenModule& screen, toolkit::ToolkitModule& toolkit);
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  GameState State;
  HighScoreTable HighScores{};
  // What this run stored, in order: merged into the file as it is at the save.
  std::vector<HighScoreRec> NewHighScores;

  // ---- Sequence of games ----
  [[noreturn]] void RunGames();
  bool AskAnotherGame();

  // ---- Pieces and well ----
  // 2 placed, 0 blocked by a locked block, 1 blocked by the other piece.
  std::uint8_t TryPlace(int slot);
  void ClearPieceCells(int slot);
  void LockPiece(int slot);
  void DrawPiece(int col, int row, std::uint8_t shape);
  void ErasePiece(int slot);
  bool SpawnPiece(int slot);
  void ChooseNextShape(int slot);
  void MergeRunCounts(int slot, std::uint8_t a, std::uint8_t b);
  void TogglePreview();
  void ShowPreview(int slot);
  void ClearPreview(int slot);

  // ---- Piece mechanics ----
  bool MovePiece(int slot, int dx);
  bool RotatePiece(int slot);
  bool SwapShapes();
  bool StepDown(int slot);
  bool DropPiece(int slot);
  void GravityStep(int slot);
  void RemoveFullRows();

  // ---- Turn loop ----
  void PlayTurn();

  // ---- Scoring, levels, statistics ----
  void ScorePiece(int slot, bool redraw);
  void CheckLevelUp(std::uint16_t old_score);
  void ScoreRows(std::uint16_t n);
  void SpeedUp();
  void SetLevelSpeed();
  void AskLevel();
  void ShowLevel();
  void ShowRows();
  void ShowScore();
  void ShowPieceStats(int slot);

  // ---- Game screen ----
  void NewGame();
  void WellWindow();
  void PointsWindow();
  void StatsWindow();
  void PreviewWindow(int slot);

  // ---- High scores ----
  void LoadHighScores();
  void SaveHighScores();
  void PlaceAttr(int place);
  void ShowTopTwenty();
  // Edits PlayerName; true when a name was confirmed with Enter.
  bool AskPlayerName();
  bool InsertHighScore(std::uint8_t start_level, std::uint8_t end_level);
  void HandleHighScore(std::uint8_t start_level, std::uint8_t end_level);

  // ---- Title, help, tunes, marquee ----
  void TitleScreen();
  void ShowHelp();
  void PlayTune(std::span<const TuneNote> notes);
  void MarqueeStep(std::uint8_t x, std::uint8_t y, std::uint8_t& pos, std::uint8_t& first);
  void RandomAttr();

 private:
  // ---- Turn loop ----
  void WaitForTick();
  void TakeInKeyboard();
  // Carries out queued keys within the move limit; false after Esc.
  bool CarryOutKeys();
  bool DispatchKey(std::uint8_t key);
  bool DispatchExtendedKey(std::uint8_t scan);
  // The key actions: a landed drop stops the piece, a successful move,
  // turn or exchange makes it fall again.
  void Drop(int slot);
  void Move(int slot, int dx);
  void Turn(int slot);
  void Exchange();

  // White on red, or reverse on a monochrome screen: the prompt rows.
  void PromptLineAttr();

  // Puts the falling pieces back into the well after rows were removed,
  // each `carried` rows lower.
  void ReplaceFallingPieces(const std::array<int, 2>& carried);

  platform::Platform& machine_;
  screen::ScreenModule& screen_;
  toolkit::ToolkitModule& toolkit_;
};

}  // namespace kamrel::game
