#include <algorithm>

#include "game/game.h"
#include "game/shape_table.h"

namespace kamrel::game {

namespace {

constexpr std::string_view kBlockPair = "\xDB\xDB";
constexpr std::string_view kBlankPair = "  ";

int CellIndex(int row, int cell) { return (row - 1) * kWellCells + cell; }

}  // namespace

std::uint8_t Game::TryPlace(int slot) {
  const PieceSlot& piece = State.Slots[slot];
  const int spare = 1 - State.CurGrid;
  State.WellGrid[spare] = State.WellGrid[State.CurGrid];
  std::uint8_t result = 2;
  ForEachBlock(piece.Shape, [&](int i, int k) {
    if (result != 2) return;
    std::uint8_t& cell = State.WellGrid[spare][CellIndex(piece.Row + i, (piece.Col - 1) / 2 + k)];
    if (cell == CellEmpty) {
      cell = CellFalling;
    } else {
      result = cell == CellLocked ? 0 : 1;
    }
  });
  if (result == 2) State.CurGrid = static_cast<std::uint8_t>(spare);
  return result;
}

void Game::ClearPieceCells(int slot) {
  const PieceSlot& piece = State.Slots[slot];
  ForEachBlock(piece.Shape, [&](int i, int k) {
    State.WellGrid[State.CurGrid][CellIndex(piece.Row + i, (piece.Col - 1) / 2 + k)] = CellEmpty;
  });
}

void Game::LockPiece(int slot) {
  const PieceSlot& piece = State.Slots[slot];
  const ShapeRec& shape = ShapeTable[piece.Shape];
  for (int i = 0; i <= shape.HeightRows; ++i) {
    State.RowFill[piece.Row + i] =
        static_cast<std::uint8_t>(State.RowFill[piece.Row + i] + shape.RowCells[i]);
  }
  ForEachBlock(piece.Shape, [&](int i, int k) {
    State.WellGrid[State.CurGrid][CellIndex(piece.Row + i, (piece.Col - 1) / 2 + k)] = CellLocked;
  });
}

void Game::DrawPiece(int col, int row, std::uint8_t shape) {
  const ShapeRec& rec = ShapeTable[shape];
  screen::TextScreen& text = screen_.text;
  text.SetCurAttr(screen_.display_state.ColourMode ? rec.Color : 0x0F);
  if (State.RowCounting) {
    for (int i = 0; i <= rec.HeightRows; ++i) {
      State.RowFill[row + i] = static_cast<std::uint8_t>(State.RowFill[row + i] + rec.RowCells[i]);
    }
  }
  ScanShape(shape, [&](int i, int k, std::uint8_t code) {
    if (k == 0)
      text.SetCursorPos(static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row + i));
    if (code == kBlock) {
      toolkit_.writer.WriteStr(kBlockPair);
    } else {
      text.SetCursorPos(static_cast<std::uint8_t>(col + 2 * (k + 1)),
                        static_cast<std::uint8_t>(row + i));
    }
  });
}

void Game::ErasePiece(int slot) {
  const PieceSlot& piece = State.Slots[slot];
  const ShapeRec& rec = ShapeTable[piece.Shape];
  screen::TextScreen& text = screen_.text;
  text.SetCurAttr(screen_.display_state.ColourMode ? 0x08 : 0x07);
  for (int i = 0; i <= rec.HeightRows; ++i) {
    State.RowFill[piece.Row + i] =
        static_cast<std::uint8_t>(State.RowFill[piece.Row + i] - rec.RowCells[i]);
  }
  // The empty well's stripes: even cells show two full blocks, odd cells two blanks.
  const int first_cell = (piece.Col - 1) / 2;
  ScanShape(piece.Shape, [&](int i, int k, std::uint8_t code) {
    const auto row = static_cast<std::uint8_t>(piece.Row + i);
    if (k == 0) text.SetCursorPos(static_cast<std::uint8_t>(piece.Col), row);
    if (code == kBlock) {
      toolkit_.writer.WriteStr((first_cell + k) % 2 == 0 ? kBlockPair : kBlankPair);
    } else {
      text.SetCursorPos(static_cast<std::uint8_t>(piece.Col + 2 * (k + 1)), row);
    }
  });
  ClearPieceCells(slot);
}

bool Game::SpawnPiece(int slot) {
  PieceSlot& piece = State.Slots[slot];
  piece.Shape = piece.NextShape;
  ChooseNextShape(slot);
  const int width = (ShapeTable[piece.Shape].WidthCols + 1) / 2;
  int col = slot == 0 ? 13 - width + width % 2 : 26 - width + (1 - width % 2);
  if (piece.Shape != 1) col += 2;
  piece.Col = static_cast<std::int8_t>(col);
  piece.Row = 1;
  if (TryPlace(slot) != 2) return false;
  piece.JustSpawned = true;
  DrawPiece(piece.Col, piece.Row, piece.Shape);
  ++State.PieceStat[piece.Shape];
  ++State.TotalPieces;
  ShowPieceStats(slot);
  if (State.PreviewOn) ShowPreview(slot);
  piece.Dropping = false;
  toolkit_.keyboard.FlushKeys();
  return true;
}

void Game::ChooseNextShape(int slot) {
  PieceSlot& piece = State.Slots[slot];
  auto& runs = State.RunCount[slot];
  do {
    std::uint16_t draw = 0;
    for (int i = 0; i < 4; ++i) draw = machine_.Random().Random(7);
    piece.NextShape = StartShapes[draw];
  } while (runs[piece.NextShape] >= 4);
  ++runs[piece.NextShape];
  if (piece.Shape != piece.NextShape) runs[piece.Shape] = 0;
  MergeRunCounts(slot, 3, 5);
  MergeRunCounts(slot, 7, 11);
}

void Game::MergeRunCounts(int slot, std::uint8_t a, std::uint8_t b) {
  const PieceSlot& piece = State.Slots[slot];
  auto& runs = State.RunCount[slot];
  if (piece.NextShape != a && piece.NextShape != b) return;
  const bool same_pair = piece.Shape == a || piece.Shape == b;
  const std::uint8_t v = same_pair ? std::max(runs[a], runs[b]) : 0;
  runs[a] = v;
  runs[b] = v;
}

void Game::TogglePreview() {
  State.PreviewOn = !State.PreviewOn;
  if (State.PreviewOn) {
    ShowPreview(0);
    ShowPreview(1);
    State.PreviewUsed = true;
  } else {
    ClearPreview(0);
    ClearPreview(1);
  }
}

void Game::ShowPreview(int slot) {
  PreviewWindow(slot);
  State.RowCounting = false;
  DrawPiece(5, 3, State.Slots[slot].NextShape);
  State.RowCounting = true;
  WellWindow();
}

void Game::ClearPreview(int slot) {
  PreviewWindow(slot);
  WellWindow();
}

}  // namespace kamrel::game
