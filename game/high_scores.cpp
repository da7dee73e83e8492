#include "game/game.h"

#include "base/cp437.h"
#include "base/key_codes.h"
#include "base/vga_colours.h"
#include "screen/formatting.h"

namespace kamrel::game {

using namespace kamrel::literals;

namespace {

constexpr std::uint8_t kNameFieldCol = 48;  // the first underscore of the prompt

}  // namespace

// Thin until the files are built: no table is read or stored.
void Game::LoadHighScores() { HighScores = {}; }

void Game::SaveHighScores() {}

void Game::PlaceAttr(int place) {
  screen::TextScreen& text = screen_.text;
  if (!screen_.display_state.ColourMode) {
    if (place == 1) {
      text.AttrMode("hu");
    } else if (place <= 10) {
      text.AttrHigh();
    } else {
      text.AttrLow();
    }
    return;
  }
  const Colour colour = place == 1    ? Colour::White
                        : place <= 3  ? Colour::Yellow
                        : place <= 6  ? Colour::Red
                        : place <= 10 ? Colour::LightGreen
                        : place <= 15 ? Colour::LightCyan
                                      : Colour::Magenta;
  text.SetCurAttr(Attr(colour));
}

void Game::ShowTopTwenty() {
  screen::TextScreen& text = screen_.text;
  windows::TextWriter& writer = toolkit_.writer;
  text.SetWindow(1, 1, 80, 25);
  text.AttrLow();
  text.ClearWindow();
  text.AttrReverseBlink();
  text.ClearLine(1);
  writer.WriteCentred(1, "SORVIK Top Twenty"_cp, {});
  // A stored name is shown as it is: a backspace or line feed in a foreign
  // file is a glyph, not a cursor move.
  const std::uint8_t control_chars = writer.ControlChars;
  writer.ControlChars = 0;
  for (int place = 1; place <= kHighScorePlaces; ++place) {
    PlaceAttr(place);
    const auto row = static_cast<std::uint8_t>(place <= 10   ? place + 3
                                               : place <= 15 ? place + 6
                                                             : place + 1);
    if (place <= 10) {
      writer.WriteCentred(row, FormatEntry(HighScores, place, true), {});
    } else {
      writer.WriteAt(place <= 15 ? 3 : 43, row, FormatEntry(HighScores, place, false), {});
    }
  }
  writer.ControlChars = control_chars;
  PanelColours(static_cast<std::uint8_t>(Colour::Red), static_cast<std::uint8_t>(Colour::White));
  text.ClearLine(25);
  toolkit_.boxes.PressAnyKey(0, 25, {});
}

bool Game::AskPlayerName() {
  screen::TextScreen& text = screen_.text;
  toolkit::Keyboard& keyboard = toolkit_.keyboard;
  text.SetWindow(3, 1, 78, 25);
  PanelColours(static_cast<std::uint8_t>(Colour::Red), static_cast<std::uint8_t>(Colour::White));
  text.ClearLine(25);
  keyboard.FlushKeys();
  toolkit_.writer.WriteAt(2, 25, "Sie haben einen Highscore erreicht! Ihr Name: __________"_cp, {});
  text.SetCursorPos(kNameFieldCol, 25);
  toolkit_.windows.SetWindowBlankChar('_');

  toolkit::LineEditor::Options field;
  field.MaxLen = 10;
  field.Width = 10;
  field.ExitAscii = CharsOf("\r\x1B");
  field.ExitExtended.set(keys::scan::kF7);
  field.Mode = {};
  String255 name = State.PlayerName;
  std::uint8_t key = 0;
  do {
    text.SetCursorPos(kNameFieldCol, 25);
    toolkit_.editor.EditLine(name, field);
    keyboard.WaitKey(key);
    // F7 silences the tunes and leaves the field open.
    if (keyboard.ExtendedKey() == 1 && key == keys::scan::kF7) State.MusicOff = true;
  } while (keyboard.ExtendedKey() == 1);

  screen::TrimBoth(name, ' ');
  const bool entered = !name.Empty() && key == keys::kEnter;
  if (entered) screen::Capitalise(name);
  State.PlayerName = name;
  keyboard.FlushKeys();
  toolkit_.windows.SetWindowBlankChar(' ');
  text.ClearLine(25);
  return entered;
}

bool Game::InsertHighScore(std::uint8_t start_level, std::uint8_t end_level) {
  HighScoreRec entry;
  entry.Name = State.PlayerName;
  entry.StartLevel = start_level;
  entry.EndLevel = end_level;
  entry.Score = State.Score;
  entry.Bonus = State.Bonus;
  entry.Date = toolkit::FormatDate(machine_.GetDate(), 0, ' ');
  if (!InsertEntry(HighScores, entry)) return false;
  NewHighScores.push_back(entry);
  return true;
}

void Game::HandleHighScore(std::uint8_t start_level, std::uint8_t end_level) {
  ShowTopTwenty();
  if (!BeatsAPlace(HighScores, State.Score)) return;
  if (AskPlayerName() && InsertHighScore(start_level, end_level)) ShowTopTwenty();
}

}  // namespace kamrel::game
