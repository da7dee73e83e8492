#include "game/game.h"

#include <algorithm>
#include <string>

#include "base/cp437.h"
#include "base/key_codes.h"
#include "base/vga_colours.h"
#include "screen/formatting.h"

namespace kamrel::game {

using namespace kamrel::literals;

namespace {

constexpr std::uint8_t kNameFieldCol = 48;  // the first underscore of the prompt

constexpr std::string_view kExportFile = "KAMSCORE.TXT";
// Held while the table is saved, so that two runs in one directory take turns.
constexpr std::string_view kLockFile = "KAMSCORE.LCK";

// The export: heading and end as single lines with line ends of their own.
constexpr std::string_view kExportHead =
    "\r\nKAMREL Top Twenty:\r\n\r\n##  Name       Lvl  Score/Bonus     Date\r\n"
    "-------------------------------------------";
constexpr std::string_view kExportFoot = "-------------------------------------------\r\n\r\nEOF";

}  // namespace

Game::StoredTable Game::ReadStoredTable(HighScoreTable& table) {
  windows::CheckedFiles& files = toolkit_.files;
  platform::DosFiles& dos = machine_.Files();
  table = {};
  if (!files.FileExists(kHighScoreFile, true)) {
    // Missing or empty, there is no table; there but not to be opened, the
    // open below says why.
    if (!dos.Exists(kHighScoreFile) || files.FileExists(kHighScoreFile, false)) {
      return StoredTable::None;
    }
  }
  // Whole entries, as many as there are: a file of another size is read as
  // far as it goes.
  windows::CheckedFile f;
  if (!files.OpenCheckedFile(f, kHighScoreFile, 0, kHighScoreRecBytes, "R"))
    return StoredTable::Unread;
  std::uint32_t size = 0;
  const bool foreign =
      dos.Seek(f.Handle, 0, platform::DosSeek::FromEnd, size) != 0 || size != kHighScoreTableBytes;
  HighScoreBytes bytes{};
  const std::int32_t records = std::min<std::int32_t>(f.RecCount, kHighScorePlaces);
  std::int32_t read = 0;
  while (read < records &&
         files.ReadRecord(
             f, std::span(bytes).subspan(static_cast<std::size_t>(read) * kHighScoreRecBytes,
                                         kHighScoreRecBytes))) {
    ++read;
  }
  files.CloseCheckedFile(f);
  table =
      DecodeHighScores(std::span(bytes).first(static_cast<std::size_t>(read) * kHighScoreRecBytes));
  if (read < records) return StoredTable::Unread;
  return foreign ? StoredTable::Foreign : StoredTable::Whole;
}

void Game::LoadHighScores() {
  ReadStoredTable(HighScores);
  NewHighScores.clear();
}

void Game::SaveHighScoresSilently() {
  if (saving_) return;
  toolkit_.files.ReportMode = windows::kReportSilent;
  SaveHighScores();
}

void Game::SaveHighScores() {
  windows::CheckedFiles& files = toolkit_.files;
  platform::DosFiles& dos = machine_.Files();
  saving_ = true;
  windows::CheckedLock lock;
  if (!files.LockCheckedFile(lock, kLockFile, kHighScoreFile)) {
    saving_ = false;
    return;
  }
  // No other save is under way: what a killed one left can go.
  dos.DeleteAbandonedReplacements(kHighScoreFile);
  dos.DeleteAbandonedReplacements(kExportFile);

  // Another run may have saved since this one started: its entries stay,
  // and this run's new ones go in by the same rules. A table that could not
  // be read as it is now is never replaced.
  HighScoreTable current;
  const StoredTable stored = ReadStoredTable(current);
  if (stored == StoredTable::Whole || stored == StoredTable::Foreign) {
    for (const HighScoreRec& entry : NewHighScores) InsertEntry(current, entry);
    HighScores = current;
  }
  // A file this program did not write is only replaced by a table worth saving.
  const bool keep =
      stored == StoredTable::Unread || (stored == StoredTable::Foreign && NewHighScores.empty());
  if (!keep && files.ReplaceCheckedFile(kHighScoreFile, EncodeHighScores(HighScores))) {
    NewHighScores.clear();
  }
  // The export as one record: a repeated write after a failure writes it
  // whole again, from its start.
  const std::string text = ExportText();
  files.ReplaceCheckedFile(
      kExportFile, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  files.UnlockCheckedFile(lock);
  saving_ = false;
}

std::string Game::ExportText() const {
  // Lines of at most 255 characters, each ended by CR LF.
  std::string text;
  const auto line = [&text](std::string_view s) { text.append(s.substr(0, 255)).append("\r\n"); };
  line(kExportHead);
  for (int place = 1; place <= kHighScorePlaces; ++place) {
    String255 entry = FormatEntry(HighScores, place, true);
    if (entry.Empty()) break;
    // A control byte from a foreign file would break the line.
    for (std::size_t i = 0; i < entry.Length(); ++i) {
      if (entry[i] < ' ') entry.Set(i, '?');
    }
    line(entry);
  }
  line(kExportFoot);
  return text;
}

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
  // A stored name is shown as it is: a backspace, line feed or tab in a
  // foreign file takes one cell, as every other byte does.
  {
    const windows::LiteralOutput literal(writer);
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
  }
  PanelColours(Colour::Red, Colour::White);
  text.ClearLine(25);
  toolkit_.boxes.PressAnyKey(0, 25, {});
}

bool Game::AskPlayerName() {
  screen::TextScreen& text = screen_.text;
  toolkit::Keyboard& keyboard = toolkit_.keyboard;
  text.SetWindow(3, 1, 78, 25);
  PanelColours(Colour::Red, Colour::White);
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
