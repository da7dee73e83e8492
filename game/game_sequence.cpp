/*
 * Leads the program from the title screen to its exit. RunGames starts a game, repeats turns until
 * Esc or a failed spawn ends it, plays a tune and deals with the high score, then begins again
 * until the player declines. The scores are saved after the last game, just before the program
 * halts.
 */
#include "game/game.h"

#include "base/cp437.h"
#include "base/key_codes.h"
#include "screen/formatting.h"

namespace kamrel::game {

using namespace kamrel::literals;

Game::Game(platform::Platform& machine, screen::ScreenModule& screen,
           toolkit::ToolkitModule& toolkit)
    : machine_(machine), screen_(screen), toolkit_(toolkit) {}

void Game::RunGames() {
  toolkit::Keyboard& keyboard = toolkit_.keyboard;
  TitleScreen();
  do {
    StartGame();
    for (;;) {
      PlayTurn();
      // An ended game drops the turn in progress: nothing landed is scored.
      if (State.EscPressed) break;
      RemoveFullRows();
      // A slot that is no longer falling has landed: its piece is scored first, then a new one is
      // spawned in the same slot.
      if (!State.Slots[0].Falling) ScorePiece(0, true);
      if (!State.Slots[1].Falling) ScorePiece(1, true);
      if (!State.Slots[0].Falling && !SpawnPiece(0)) break;
      if (!State.Slots[1].Falling && !SpawnPiece(1)) break;
    }
    // Takes back StartGame's BreakOff for the time between games.
    toolkit_.control.BreakOn();

    screen_.sound.Glide(750, 1, -1);
    machine_.Delay(100);
    machine_.NoSound();
    // The tune starts only once the keyboard has stayed quiet for 100 ms.
    while (keyboard.BiosKeyWaiting()) {
      keyboard.FlushKeys();
      machine_.Delay(100);
    }
    // Equalling the first place is not enough for the Fanfare.
    if (State.Score > HighScores[0].Score) {
      PlayTune(Fanfare);
    } else {
      PlayTune(FuneralMarch);
    }
    const std::uint8_t key = keyboard.ReadBiosKey();
    // F2 goes straight to the next game: it skips the points box and the table, and AskAnotherGame
    // then answers true without asking.
    State.SkipHighScores = keyboard.ExtendedKey() == 1 && key == keys::scan::kF2;
    keyboard.FlushKeys();

    if (!State.SkipHighScores) {
      if (!State.EscPressed) {
        String255 result(" Sie haben "_cp);
        result.Append(screen::WordStr(State.Score)).Append(" Punkte erreicht. "_cp);
        toolkit_.boxes.StopBox(result, {});
      }
      screen_.text.ShowCursor();
      HandleHighScore(State.StartLevel, State.Level);
    }
  } while (AskAnotherGame());

  SaveHighScores();
  screen_.text.AttrLow();
  screen_.text.ClearWindow();
  machine_.Halt(0);
}

void Game::StartGame() {
  NewGame();
  SetLevelSpeed();
  // From here on Ctrl-Break counts only while a turn waits for its tick.
  toolkit_.control.BreakOff();
}

bool Game::AskAnotherGame() {
  if (State.SkipHighScores) return true;
  return toolkit_.boxes.AskYesNo(" Noch ein Spiel"_cp, 'J');
}

}  // namespace kamrel::game
