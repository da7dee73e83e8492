#include "game/game.h"

namespace kamrel::game {

void Game::TitleScreen() {
  toolkit_.files.ReportMode = 0;  // faults of the error-text file go unseen
  toolkit_.windows.InitWindows();
  toolkit_.files.ReportMode = 2;
  screen_.switches.MouseEnabled = screen_.mouse.MouseDriverPresent() ? 1 : 0;
  toolkit_.control.BreakOn();
  toolkit_.keyboard.FlushKeys();
  screen_.text.ShowCursor();
  LoadHighScores();
  State.Level = 0;
  State.StartLevel = 0;
  State.StepTicks = 1;
  screen_.timer.StartTimerChannel(0);
  screen_.timer.SetTimerFrequency(0, 1000.0);
}

void Game::ShowHelp() {}

void Game::PlayTune(std::span<const TuneNote> notes) {
  if (State.MusicOff) return;
  for (const TuneNote& note : notes) {
    if (note.Note == 0 && note.Duration > 0) {
      machine_.Delay(note.Duration);
    } else {
      screen_.sound.PlayNote(note.Octave, note.Note, note.Duration);
    }
  }
}

void Game::MarqueeStep(std::uint8_t, std::uint8_t, std::uint8_t&, std::uint8_t&) {}

void Game::RandomAttr() {}

}  // namespace kamrel::game
