// The game module: the state of the whole run and every operation of the
// game, from the sequence of games down to a single piece. Its operations
// live in one file per concern: game_sequence, pieces, piece_mechanics,
// turn_loop, scoring, game_screen, high_scores, presentation.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_state.h"
#include "game/high_score_table.h"
#include "game/key_table.h"
#include "game/tunes.h"
#include "platform/machine/platform.h"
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
  // A new game, ready for its first turn.
  void StartGame();
  bool AskAnotherGame();

  // ---- Pieces and well ----
  Placement TryPlace(int slot);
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
  // The save as at a normal end, without a dialog: nobody may be there.
  void SaveHighScoresSilently();
  void PlaceAttr(int place);
  void ShowTopTwenty();
  // Edits PlayerName; true when a name was confirmed with Enter.
  bool AskPlayerName();
  bool InsertHighScore(std::uint8_t start_level, std::uint8_t end_level);
  // KAMSCORE.TXT: the table as text, in CP437 with CR LF line ends.
  std::string ExportText() const;
  void HandleHighScore(std::uint8_t start_level, std::uint8_t end_level);

  // ---- Title, help, tunes, marquee ----
  void TitleScreen();
  // Returns as soon as a key is waiting and leaves it there.
  void AnimateLogo();
  void ShowHelp();
  void PlayTune(std::span<const TuneNote> notes);
  void MarqueeStep(std::uint8_t x, std::uint8_t y, std::uint8_t& pos, std::uint8_t& first);
  void RandomAttr();

 private:
  // ---- Pieces and well ----
  // Tries the slot's piece where it stands and draws it there when it fits.
  bool Place(int slot);
  // The screen side of drawing and erasing a piece.
  void PaintBlocks(int col, int row, std::uint8_t shape);
  void PaintStripes(const PieceSlot& piece);

  // ---- Game screen ----
  // NewGame's steps: the state of a new game, then the screen panel by panel.
  void ResetGame();
  void DrawWellAndBorder();
  void DrawPointsPanel();
  void DrawHelpPanel();
  void DrawStatsPanel();
  void DrawNameBox();
  void DrawPreviewPanels();
  void PanelColours(Colour background, Colour foreground);

  // ---- Turn loop ----
  void WaitForTick();
  void TakeInKeyboard();
  // Carries out queued keys within the move limit; false after Esc.
  bool CarryOutKeys();
  // Carries out a key of play, typed by the hand `from`; false after Esc.
  bool CarryOut(KeyMeaning key, platform::Hand from);
  // The slot that a key of `slot`'s group steers when `from` typed it: its
  // own for a player with both hands at one keyboard; the hand's own piece
  // for a player who is one hand of a game on two machines.
  static int Steered(int slot, platform::Hand from);
  // The key actions, on the steered slot: a landed drop stops the piece, a
  // successful move, turn or exchange makes it fall again.
  void Drop(int slot, platform::Hand from);
  void Move(int slot, int dx, platform::Hand from);
  void Turn(int slot, platform::Hand from);
  void Exchange();

  // ---- High scores ----
  // What KAMSCORE.DAT held: nothing, the table, a file of another size
  // (read as far as it goes), or a file that failed to read.
  enum class StoredTable : std::uint8_t { None, Whole, Foreign, Unread };
  StoredTable ReadStoredTable(HighScoreTable& table);
  bool saving_ = false;  // a save under way holds the lock; a second would wait for it

  platform::Platform& machine_;
  screen::ScreenModule& screen_;
  toolkit::ToolkitModule& toolkit_;
};

}  // namespace kamrel::game
