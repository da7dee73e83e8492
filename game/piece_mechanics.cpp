#include <algorithm>

#include "game/game.h"
#include "game/shape_table.h"

namespace kamrel::game {

namespace {

constexpr std::uint8_t kFullRow = 2 * kWellCells;

}  // namespace

bool Game::MovePiece(int slot, int dx) {
  PieceSlot& piece = State.Slots[slot];
  if (piece.Dropping || piece.MoveCount > State.StepTicks) return false;
  ++piece.MoveCount;
  ErasePiece(slot);
  piece.Col = static_cast<std::int8_t>(piece.Col + dx);
  if (piece.Col >= 1 && piece.Col + ShapeTable[piece.Shape].WidthCols <= kWellColumns &&
      TryPlace(slot) == 2) {
    DrawPiece(piece.Col, piece.Row, piece.Shape);
    return true;
  }
  piece.Col = static_cast<std::int8_t>(piece.Col - dx);
  if (TryPlace(slot) == 2) DrawPiece(piece.Col, piece.Row, piece.Shape);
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
        TryPlace(slot) == 2) {
      DrawPiece(piece.Col, piece.Row, piece.Shape);
      return true;
    }
    piece.Row = static_cast<std::int8_t>(piece.Row - from.RotDY);
  }
  piece.Col = static_cast<std::int8_t>(piece.Col - from.RotDX);
  piece.Shape = old;
  if (TryPlace(slot) == 2) DrawPiece(piece.Col, piece.Row, piece.Shape);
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
  const bool first_placed = TryPlace(0) == 2;
  if (first_placed && TryPlace(1) == 2) {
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
  std::uint8_t result = 0;
  if (piece.Row + ShapeTable[piece.Shape].HeightRows <= kWellRows) {
    result = TryPlace(slot);
    if (result == 2) {
      DrawPiece(piece.Col, piece.Row, piece.Shape);
      return true;
    }
  }
  --piece.Row;
  if (TryPlace(slot) == 2) DrawPiece(piece.Col, piece.Row, piece.Shape);
  // Only the other falling piece in the way: this one waits and keeps falling.
  return result == 1;
}

bool Game::DropPiece(int slot) {
  PieceSlot& piece = State.Slots[slot];
  if (piece.MoveCount > State.StepTicks) return false;
  piece.Dropping = true;
  ++piece.MoveCount;
  ScorePiece(slot, false);  // for the height it has before the drop
  ErasePiece(slot);
  const int bottom = kWellRows - ShapeTable[piece.Shape].HeightRows;
  std::uint8_t result = 2;
  bool blocked = false;
  while (piece.Row < bottom && !blocked) {
    ++piece.Row;
    result = TryPlace(slot);
    if (result == 2) {
      ClearPieceCells(slot);
    } else {
      blocked = true;
    }
  }
  if (blocked) --piece.Row;
  if (TryPlace(slot) == 2) DrawPiece(piece.Col, piece.Row, piece.Shape);
  const bool landed = result == 0 || piece.Row == bottom;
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
  WellBuffer& grid = State.WellGrid[State.CurGrid];
  auto& fill = State.RowFill;
  const auto first_used = [&](int row) {
    while (row <= kWellRows && fill[row] == 0) ++row;
    return row;
  };
  // How far each falling piece comes down with the rows around it.
  std::array<int, 2> carried{0, 0};
  bool first = true;
  int total = 0;
  int top = first_used(1);
  int r = top;
  while (r <= kWellRows) {
    if (fill[r] != kFullRow) {
      ++r;
      continue;
    }
    if (first) {
      WellWindow();
      for (int slot = 0; slot < 2; ++slot) {
        if (State.Slots[slot].Falling) ErasePiece(slot);
      }
      if (screen_.display_state.ColourMode) {
        screen_.text.SetCurAttr(0x08);
      } else {
        screen_.text.AttrLow();
      }
      top = first_used(top);
      first = false;
    }
    int n = 0;
    while (r + n <= kWellRows && fill[r + n] == kFullRow) ++n;
    const int e = r + n;
    State.RowsRemoved = static_cast<std::uint16_t>(State.RowsRemoved + n);
    total += n;
    for (int slot = 0; slot < 2; ++slot) {
      const PieceSlot& piece = State.Slots[slot];
      const int bottom = piece.Row + carried[slot] + ShapeTable[piece.Shape].HeightRows;
      if (piece.Falling && bottom >= top && bottom < r) carried[slot] += n;
    }

    screen_.text.SetWindow(State.WellLeft, static_cast<std::uint8_t>(top), State.WellRight,
                           static_cast<std::uint8_t>(e - 1));
    screen_.text.InsertLines(static_cast<std::uint8_t>(n), 1);
    screen_.text.SetCursorPos(1, 1);
    for (int i = 0; i < n; ++i) toolkit_.writer.WriteStr(kEmptyWellRow);

    // Rows top .. r-1 move down by n; n empty rows open at the top.
    const auto row_start = [&](int row) { return grid.begin() + (row - 1) * kWellCells; };
    std::copy_backward(row_start(top), row_start(r), row_start(e));
    std::fill(row_start(top), row_start(top + n), CellEmpty);
    std::copy_backward(fill.begin() + top, fill.begin() + r, fill.begin() + e);
    std::fill(fill.begin() + top, fill.begin() + top + n, 0);

    top += n;
    r = e;
  }
  if (total == 0) return;
  ScoreRows(static_cast<std::uint16_t>(total));
  WellWindow();
  ReplaceFallingPieces(carried);
  screen_.sound.PlayNote(5, 1, 10);
  ShowRows();
}

void Game::ReplaceFallingPieces(const std::array<int, 2>& carried) {
  std::array<int, 2> moved{0, 0};
  const auto place = [&](int slot, int down) {
    PieceSlot& piece = State.Slots[slot];
    piece.Row = static_cast<std::int8_t>(piece.Row + down - moved[slot]);
    moved[slot] = down;
    return TryPlace(slot);
  };
  if (State.Slots[0].Falling) place(0, carried[0]);
  if (State.Slots[1].Falling && place(1, carried[1]) == 1) {
    // The pieces met because only one of them came down: both come down as
    // far, which keeps them apart as they were.
    const int down = std::max(carried[0], carried[1]);
    if (moved[0] < down) {
      ClearPieceCells(0);
      place(0, down);
    }
    place(1, down);
  }
  for (int slot = 0; slot < 2; ++slot) {
    const PieceSlot& piece = State.Slots[slot];
    if (piece.Falling) DrawPiece(piece.Col, piece.Row, piece.Shape);
  }
}

}  // namespace kamrel::game
