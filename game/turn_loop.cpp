#include "base/cp437.h"
#include "game/game.h"
#include "game/key_table.h"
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
    if (!CarryOut(MeaningOf(key, keyboard.ExtendedKey() == 1), from)) return false;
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

bool Game::CarryOut(KeyMeaning key, platform::Hand from) {
  switch (key.Action) {
    case PlayKey::DropBoth:
      Drop(0, from);
      // One hand has one piece to drop.
      if (Steered(1, from) != Steered(0, from)) Drop(1, from);
      break;
    case PlayKey::End: State.EscPressed = true; return false;
    case PlayKey::Drop: Drop(key.Group, from); break;
    case PlayKey::Left: Move(key.Group, -2, from); break;
    case PlayKey::Right: Move(key.Group, +2, from); break;
    case PlayKey::Turn: Turn(key.Group, from); break;
    case PlayKey::Exchange: Exchange(); break;
    case PlayKey::SpeedUp: SpeedUp(); break;
    case PlayKey::Preview: TogglePreview(); break;
    case PlayKey::Help: ShowHelp(); break;
    case PlayKey::Music: State.MusicOff = !State.MusicOff; break;
    case PlayKey::DropSound: State.DropSound = !State.DropSound; break;
    case PlayKey::Marquee: State.MarqueeOn = !State.MarqueeOn; break;
    case PlayKey::Pause: {
      // Pause: the key that ends it stays in the BIOS and acts in the next tick.
      toolkit::Keyboard& keyboard = toolkit_.keyboard;
      keyboard.FlushKeys();
      machine_.WaitForKey();
      break;
    }
    case PlayKey::None: break;
  }
  return true;
}

}  // namespace kamrel::game
