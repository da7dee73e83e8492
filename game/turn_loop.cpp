#include "base/cp437.h"
#include "base/key_codes.h"
#include "game/game.h"
#include "screen/formatting.h"

namespace kamrel::game {

using namespace kamrel::literals;

void Game::PlayTurn() {
  for (;;) {
    MarqueeStep(static_cast<std::uint8_t>(State.WellRight + 4), 15, State.MarqueePos[0],
                State.MarqueeFirst[0]);
    MarqueeStep(static_cast<std::uint8_t>(State.WellRight + 5), 16, State.MarqueePos[1],
                State.MarqueeFirst[1]);
    GravityStep(0);
    GravityStep(1);
    State.Slots[0].MoveCount = 0;
    State.Slots[1].MoveCount = 0;
    for (int tick = 0; tick <= State.StepTicks; ++tick) {
      WaitForTick();
      TakeInKeyboard();
      if (!CarryOutKeys()) return;  // Esc: nothing is locked
    }
    if (State.Slots[0].Falling && State.Slots[1].Falling) continue;
    for (int slot = 0; slot < 2; ++slot) {
      if (!State.Slots[slot].Falling) LockPiece(slot);
    }
    return;
  }
}

void Game::WaitForTick() {
  // Ctrl-Break counts only while the game waits; ticks that passed while
  // it was busy are not counted.
  machine_.BreakCheck = true;
  for (;;) {
    if (toolkit_.control.BreakPressed) toolkit_.control.AbortProgram("Kamrel"_cp);
    if (screen_.timer.TickFlag) break;
    machine_.WaitForInterrupt();
  }
  machine_.BreakCheck = false;
  screen_.timer.TickFlag = 0;
}

void Game::TakeInKeyboard() {
  toolkit::Keyboard& keyboard = toolkit_.keyboard;
  while (keyboard.BiosKeyWaiting()) {
    platform::Hand from = platform::Hand::Both;
    const std::uint8_t key = screen::UpCaseChar(keyboard.ReadBiosKey(from));
    // A full queue loses the key just read; the rest waits in the BIOS.
    if (!keyboard.PutBackKey(key, keyboard.ExtendedKey() == 1, from)) break;
  }
}

bool Game::CarryOutKeys() {
  toolkit::Keyboard& keyboard = toolkit_.keyboard;
  while (!keyboard.KeyQueueEmpty() && State.Slots[0].MoveCount <= State.StepTicks &&
         State.Slots[1].MoveCount <= State.StepTicks) {
    std::uint8_t key = 0;
    platform::Hand from = platform::Hand::Both;
    if (!keyboard.GetKey(key, from)) continue;
    const bool go_on =
        keyboard.ExtendedKey() == 1 ? DispatchExtendedKey(key, from) : DispatchKey(key, from);
    if (!go_on) return false;
  }
  return true;
}

int Game::Steered(int slot, platform::Hand from) {
  switch (from) {
    case platform::Hand::Left: return 0;
    case platform::Hand::Right: return 1;
    case platform::Hand::Both: break;
  }
  return slot;
}

void Game::Drop(int slot, platform::Hand from) {
  slot = Steered(slot, from);
  if (DropPiece(slot)) State.Slots[slot].Falling = false;
}

void Game::Move(int slot, int dx, platform::Hand from) {
  slot = Steered(slot, from);
  if (MovePiece(slot, dx)) State.Slots[slot].Falling = true;
}

void Game::Turn(int slot, platform::Hand from) {
  slot = Steered(slot, from);
  if (RotatePiece(slot)) State.Slots[slot].Falling = true;
}

void Game::Exchange() {
  if (SwapShapes()) State.Slots[0].Falling = State.Slots[1].Falling = true;
}

bool Game::DispatchKey(std::uint8_t key, platform::Hand from) {
  switch (key) {
    case ' ':
      Drop(0, from);
      // One hand has one piece to drop.
      if (Steered(1, from) != Steered(0, from)) Drop(1, from);
      break;
    case keys::kEsc: State.EscPressed = true; return false;
    case 'A':
    case 'F': Drop(0, from); break;
    case 'J':
    case 'K':
    case keys::kUpperOUmlaut:
    case '4': Drop(1, from); break;
    case 'W': Move(0, -2, from); break;
    case 'I':
    case '7': Move(1, -2, from); break;
    case 'E': Turn(0, from); break;
    case 'O':
    case '8': Turn(1, from); break;
    case 'R': Move(0, +2, from); break;
    case 'P':
    case '9': Move(1, +2, from); break;
    case 'Q':
    case 'T':
    case 'U':
    case keys::kUpperUUmlaut:
    case '6': Exchange(); break;
    case '+': SpeedUp(); break;
    case 'Z':
    case '1': TogglePreview(); break;
    default: break;
  }
  return true;
}

bool Game::DispatchExtendedKey(std::uint8_t code, platform::Hand from) {
  using namespace keys::scan;
  switch (code) {
    case kHome: Move(1, -2, from); break;
    case kPgUp: Move(1, +2, from); break;
    case kUp: Turn(1, from); break;
    case kLeft: Drop(1, from); break;
    case kRight: Exchange(); break;
    case kEnd: TogglePreview(); break;
    case kF1: ShowHelp(); break;
    case kF7: State.MusicOff = !State.MusicOff; break;
    case kF8: State.DropSound = !State.DropSound; break;
    case kF9: State.MarqueeOn = !State.MarqueeOn; break;
    case kF10: {
      // Pause: the key that ends it stays in the BIOS and acts in the next tick.
      toolkit::Keyboard& keyboard = toolkit_.keyboard;
      keyboard.FlushKeys();
      machine_.WaitForKey();
      break;
    }
    default: break;
  }
  return true;
}

}  // namespace kamrel::game
