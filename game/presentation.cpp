#include <array>
#include <string_view>

#include "base/cp437.h"
#include "base/key_codes.h"
#include "game/game.h"
#include "game/shape_table.h"
#include "game/title_logo.h"

namespace kamrel::game {

using namespace kamrel::literals;

namespace {

constexpr std::uint8_t kLogoTop = 3;
constexpr std::uint32_t kLogoLineMs = 20;
constexpr std::uint32_t kLogoPauseMs = 250;

constexpr std::string_view kCredit = "+gl Spiel nach +gh T. Halvorin +wl und M. Tremanski"_cp;
constexpr std::string_view kVersion = "+gl Version +h 1.+h 2"_cp;
constexpr std::uint8_t kCreditRow = 20;
constexpr std::uint8_t kVersionRow = 21;
constexpr std::string_view kPressAnyKey = " Weiter mit Tastendruck. "_cp;

// The longest line fills 60 columns from column 2; two more keep it off the frame.
constexpr std::uint8_t kHelpWidth = 62;
constexpr std::uint8_t kHelpHeight = 12;
constexpr std::array<std::string_view, 8> kHelpLines = {
    "        +wh F1: Online--Hilfe (dieser Text)"_cp,
    "        +wh F2: Highscores überspringen, sofort weiterspielen"_cp,
    "        +wh F7: Fanfare und Trauermarsch ausschalten//einschalten"_cp,
    "        +wh F8: Abwurf--Ton einschalten//ausschalten"_cp,
    "        +wh F9: Laufschrift einschalten//ausschalten"_cp,
    "       +wh F10: Pause (Ende mit beliebiger Taste,"_cp,
    "            die sofort wirkt)"_cp,
    "+wh Ctrl+++wh Break: Programm beenden (nur während des Spiels)"_cp,
};
constexpr std::uint8_t kHelpLastLineRow = 10;

constexpr std::string_view MarqueeText = "KAMREL";
constexpr std::uint8_t kMarqueeRight = 79;  // the name box's last inner column
constexpr std::uint8_t kMonoNormal = Attr(Colour::LightGrey);
constexpr std::uint8_t kMonoBright = Attr(Colour::White);

}  // namespace

void Game::TitleScreen() {
  screen::TextScreen& text = screen_.text;
  windows::TextWriter& writer = toolkit_.writer;
  toolkit::Keyboard& keyboard = toolkit_.keyboard;

  toolkit_.files.ReportMode = windows::kReportSilent;  // faults of the error-text file go unseen
  toolkit_.windows.InitWindows();
  toolkit_.files.ReportMode = windows::kReportDialog;
  screen_.switches.MouseEnabled = screen_.mouse.MouseDriverPresent() ? 1 : 0;

  text.AttrLow();
  text.HideCursor();
  toolkit_.control.BreakOn();
  text.SetCursorPos(1, kLogoTop);
  for (std::string_view line : kLogo) writer.WriteStr(line);
  toolkit_.markup.WriteMarkup(0, kCreditRow, kCredit);
  toolkit_.markup.WriteMarkup(0, kVersionRow, kVersion);
  writer.WriteCentred(screen_.info.ScreenRows, kPressAnyKey, "R");
  AnimateLogo();
  const std::uint8_t key = keyboard.ReadBiosKey();
  if (key == keys::kCtrlC && keyboard.ExtendedKey() == 0) {
    toolkit_.control.AbortProgram("KAMREL"_cp);
  }
  keyboard.FlushKeys();
  text.ShowCursor();

  LoadHighScores();
  // A hang-up or SIGTERM keeps the names entered so far; Ctrl-Break does not.
  machine_.HangUpProc = [this] { SaveHighScoresSilently(); };
  State.Level = 0;
  State.StartLevel = 0;
  State.StepTicks = 1;
  screen_.timer.StartTimerChannel(0);
  screen_.timer.SetTimerFrequency(0, 1000.0);
}

void Game::AnimateLogo() {
  screen::TextScreen& text = screen_.text;
  const bool colour = screen_.display_state.ColourMode;
  // A monochrome screen alternates bright and normal.
  const int shades = colour ? static_cast<int>(kLogoColours) : 2;
  for (;;) {
    for (int shade = 0; shade < shades; ++shade) {
      if (colour) {
        text.SetCurAttr(Attr(LogoColour(shade)));
      } else if (shade == 0) {
        text.AttrHigh();
      } else {
        text.AttrLow();
      }
      text.SetCursorPos(1, kLogoTop);
      for (std::string_view line : kLogo) {
        if (toolkit_.keyboard.BiosKeyWaiting()) return;
        toolkit_.writer.WriteStr(line);
        // A key ends the pauses too, so the title never keeps the player waiting.
        if (machine_.DelayUntilKey(kLogoLineMs)) return;
      }
      if (machine_.DelayUntilKey(kLogoPauseMs)) return;
    }
  }
}

void Game::ShowHelp() {
  screen::TextScreen& text = screen_.text;
  windows::WindowStack& windows = toolkit_.windows;
  text.PushScreenState();
  std::int16_t handle = windows.OpenWindow(0, 0, kHelpWidth, kHelpHeight, "H I L F E"_cp);
  toolkit_.control.BreakOn();
  if (handle >= 0) {
    for (std::size_t i = 0; i + 1 < kHelpLines.size(); ++i) {
      toolkit_.markup.WriteMarkup(2, static_cast<std::uint8_t>(i + 2), kHelpLines[i]);
    }
    toolkit_.markup.WriteMarkup(2, kHelpLastLineRow, kHelpLines.back());
    toolkit_.boxes.PressAnyKey(0, kHelpHeight, "R");
    windows.CloseWindow(handle);
    text.HideCursor();
  }
  toolkit_.control.BreakOff();
  text.PopScreenState();
}

void Game::PlayTune(std::span<const TuneNote> notes) {
  if (State.MusicOff) return;
  toolkit::Keyboard& keyboard = toolkit_.keyboard;
  windows::ProgramControl& control = toolkit_.control;
  // Where no tone can be heard a note must not hold the player either: the
  // tune passes as with the sound switched off.
  const bool audible = machine_.SpeakerAudible();
  for (const TuneNote& note : notes) {
    control.CheckAbort();
    if (keyboard.BiosKeyWaiting()) {
      const std::uint8_t key = keyboard.ReadBiosKey();
      if (keyboard.ExtendedKey() == 0 && (key == keys::kEsc || key == keys::kEnter)) return;
      if (keyboard.ExtendedKey() == 1 && key == keys::scan::kF7) {
        State.MusicOff = true;
        return;
      }
    }
    if (note.Note == 0 && note.Duration > 0) {
      machine_.Delay(note.Duration);
    } else if (audible) {
      screen_.sound.PlayNote(note.Octave, note.Note, note.Duration);
    }
  }
}

void Game::MarqueeStep(std::uint8_t x, std::uint8_t y, std::uint8_t& pos, std::uint8_t& first) {
  if (!State.MarqueeOn) return;
  screen::TextScreen& text = screen_.text;
  text.SetWindow(x, y, kMarqueeRight, y);
  const std::uint8_t saved = text.CurAttr();
  const auto next_letter = [](std::uint8_t letter) {
    return static_cast<std::uint8_t>(letter % MarqueeText.size() + 1);
  };
  std::uint8_t letter = first;
  // A tick must not wait for the line: the next call goes on from here.
  while (pos <= screen_.info.WinWidth && !screen_.timer.TickFlag) {
    RandomAttr();
    text.SetCursorPos(pos, 1);
    toolkit_.writer.WriteChar(static_cast<std::uint8_t>(MarqueeText[letter - 1]));
    letter = next_letter(letter);
    pos = static_cast<std::uint8_t>(pos + 2);
  }
  if (pos > screen_.info.WinWidth) {  // the line is complete
    pos = 1;
    first = next_letter(first);
  }
  text.SetCurAttr(saved);
  WellWindow();
}

void Game::RandomAttr() {
  platform::RuntimeRandom& random = machine_.Random();
  if (screen_.display_state.ColourMode) {
    screen_.text.SetCurAttr(static_cast<std::uint8_t>(random.Random(15) + 1));
  } else {
    screen_.text.SetCurAttr(random.Random(2) == 0 ? kMonoNormal : kMonoBright);
  }
}

}  // namespace kamrel::game
