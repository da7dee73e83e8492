#include <utility>

#include "game/game.h"
#include "game/shape_table.h"

namespace kamrel::game {

bool Game::MovePiece(int slot, int dx) {
  PieceSlot& piece = State.Slots[slot];
  if (piece.Dropping || piece.MoveCount > State.StepTicks) return false;
  ++piece.MoveCount;
  ErasePiece(slot);
  piece.Col = static_cast<std::int8_t>(piece.Col + dx);
  if (piece.Col >= 1 && piece.Col + ShapeTable[piece.Shape].WidthCols <= kWellColumns &&
      Place(slot)) {
    return true;
  }
  piece.Col = static_cast<std::int8_t>(piece.Col - dx);
  Place(slot);
  toolkit_.keyboard.FlushKeys();
  return false;
}

bool Game::RotatePiece(int slot) {
  PieceSlot& piece = State.Slots[slot];
  if (piece.Dropping || piece.MoveCount > State.StepTicks) return false;
  ++piece.MoveCount;
  ErasePiece(slot);
  const std::uint8_t old = piece.Shape;
  const ShapeRec& from = ShapeTable[old];
  piece.Shape = from.NextRot;
  piece.Col = static_cast<std::int8_t>(piece.Col + from.RotDX);
  if (piece.Col >= 1 && piece.Col + ShapeTable[piece.Shape].WidthCols <= kWellColumns) {
    piece.Row = static_cast<std::int8_t>(piece.Row + from.RotDY);
    if (piece.Row >= 1 && piece.Row + ShapeTable[piece.Shape].HeightRows <= kWellRows &&
        Place(slot)) {
      return true;
    }
    piece.Row = static_cast<std::int8_t>(piece.Row - from.RotDY);
  }
  piece.Col = static_cast<std::int8_t>(piece.Col - from.RotDX);
  piece.Shape = old;
  Place(slot);
  return false;
}

bool Game::SwapShapes() {
  PieceSlot& p0 = State.Slots[0];
  PieceSlot& p1 = State.Slots[1];
  const ShapeRec& a = ShapeTable[p0.Shape];
  const ShapeRec& b = ShapeTable[p1.Shape];
  if (p0.Col + b.WidthCols > kWellColumns || p1.Col + a.WidthCols > kWellColumns ||
      p0.Row + b.HeightRows > kWellRows || p1.Row + a.HeightRows > kWellRows) {
    return false;
  }
  ErasePiece(0);
  ErasePiece(1);
  std::swap(p0.Shape, p1.Shape);
  bool swapped = false;
  const bool first_placed = TryPlace(0) == Placement::Placed;
  if (first_placed && TryPlace(1) == Placement::Placed) {
    swapped = true;
    screen_.sound.Glide(700, 1000, 10);
    machine_.NoSound();
  } else {
    if (first_placed) ClearPieceCells(0);
    std::swap(p0.Shape, p1.Shape);
    TryPlace(0);
    TryPlace(1);
  }
  DrawPiece(p0.Col, p0.Row, p0.Shape);
  DrawPiece(p1.Col, p1.Row, p1.Shape);
  return swapped;
}

bool Game::StepDown(int slot) {
  PieceSlot& piece = State.Slots[slot];
  ErasePiece(slot);
  ++piece.Row;
  Placement result = Placement::BlockedByLocked;  // the floor stops a piece as a block does
  if (piece.Row + ShapeTable[piece.Shape].HeightRows <= kWellRows) {
    result = TryPlace(slot);
    if (result == Placement::Placed) {
      DrawPiece(piece.Col, piece.Row, piece.Shape);
      return true;
    }
  }
  --piece.Row;
  Place(slot);
  // Only the other falling piece in the way: this one waits and keeps falling.
  return result == Placement::BlockedByPiece;
}

bool Game::DropPiece(int slot) {
  PieceSlot& piece = State.Slots[slot];
  if (piece.MoveCount > State.StepTicks) return false;
  piece.Dropping = true;
  ++piece.MoveCount;
  ScorePiece(slot, false);  // for the height it has before the drop
  ErasePiece(slot);
  const bool landed = State.Well.Drop(piece);
  Place(slot);
  ShowScore();
  State.DropScored = true;
  if (State.DropSound) {
    screen_.sound.Glide(1200, 40, -40);
    machine_.NoSound();
  }
  return landed;
}

void Game::GravityStep(int slot) {
  PieceSlot& piece = State.Slots[slot];
  if (piece.JustSpawned) {
    piece.Falling = true;
    piece.JustSpawned = false;
  } else if (piece.Dropping) {
    piece.Falling = !DropPiece(slot);
  } else {
    piece.Falling = StepDown(slot);
  }
}

void Game::RemoveFullRows() {
  if (!State.Well.HasFullRow()) return;
  screen::TextScreen& text = screen_.text;
  // The falling pieces leave the screen before the scrolls and come back
  // where the well has put them.
  WellWindow();
  for (const PieceSlot& piece : State.Slots) {
    if (piece.Falling) PaintStripes(piece);
  }
  if (screen_.display_state.ColourMode) {
    text.SetCurAttr(kStripeAttr);
  } else {
    text.AttrLow();
  }
  const RowRemoval removed = State.Well.RemoveFullRows(State.Slots);
  for (const RowGroup& group : removed.Groups()) {
    text.SetWindow(State.WellLeft, static_cast<std::uint8_t>(group.Top), State.WellRight,
                   static_cast<std::uint8_t>(group.Bottom));
    text.InsertLines(static_cast<std::uint8_t>(group.Count), 1);
    text.SetCursorPos(1, 1);
    for (int i = 0; i < group.Count; ++i) toolkit_.writer.WriteStr(kEmptyWellRow);
  }
  const auto total = static_cast<std::uint16_t>(removed.Total());
  State.RowsRemoved = static_cast<std::uint16_t>(State.RowsRemoved + total);
  ScoreRows(total);
  WellWindow();
  for (const PieceSlot& piece : State.Slots) {
    if (piece.Falling) PaintBlocks(piece.Col, piece.Row, piece.Shape);
  }
  screen_.sound.PlayNote(5, 1, 10);
  ShowRows();
}

}  // namespace kamrel::game
