#include <algorithm>

#include "game/game.h"
#include "game/screen_layout.h"
#include "game/shape_table.h"

namespace kamrel::game {

namespace {

constexpr std::string_view kBlockPair = "\xDB\xDB";
constexpr std::string_view kBlankPair = "  ";

// Writes a shape with its top left at (col, row) of the current window:
// `pair(k)` for the block in cell k of a row, the cursor moved past gaps.
template <typename Pair>
void PaintShape(screen::TextScreen& text, windows::TextWriter& writer, int col, int row,
                std::uint8_t shape, Pair&& pair) {
  ScanShape(shape, [&](int i, int k, std::uint8_t code) {
    const auto y = static_cast<std::uint8_t>(row + i);
    if (k == 0) text.SetCursorPos(static_cast<std::uint8_t>(col), y);
    if (code == kBlock) {
      writer.WriteStr(pair(k));
    } else {
      text.SetCursorPos(static_cast<std::uint8_t>(col + 2 * (k + 1)), y);
    }
  });
}

}  // namespace

Placement Game::TryPlace(int slot) { return State.Well.TryPlace(State.Slots[slot]); }

void Game::ClearPieceCells(int slot) { State.Well.ClearPieceCells(State.Slots[slot]); }

void Game::LockPiece(int slot) { State.Well.LockPiece(State.Slots[slot]); }

bool Game::Place(int slot) {
  if (TryPlace(slot) != Placement::Placed) return false;
  const PieceSlot& piece = State.Slots[slot];
  DrawPiece(piece.Col, piece.Row, piece.Shape);
  return true;
}

void Game::DrawPiece(int col, int row, std::uint8_t shape) {
  if (State.RowCounting) State.Well.CountRows(shape, row);
  PaintBlocks(col, row, shape);
}

void Game::ErasePiece(int slot) {
  PaintStripes(State.Slots[slot]);
  State.Well.TakeOut(State.Slots[slot]);
}

void Game::PaintBlocks(int col, int row, std::uint8_t shape) {
  screen_.text.SetCurAttr(screen_.display_state.ColourMode ? Attr(ShapeTable[shape].Color)
                                                           : kMonoPieceAttr);
  PaintShape(screen_.text, toolkit_.writer, col, row, shape, [](int) { return kBlockPair; });
}

void Game::PaintStripes(const PieceSlot& piece) {
  screen_.text.SetCurAttr(screen_.display_state.ColourMode ? kStripeAttr : kMonoStripeAttr);
  // The empty well's stripes: even cells show two full blocks, odd cells two blanks.
  const int first_cell = (piece.Col - 1) / 2;
  PaintShape(screen_.text, toolkit_.writer, piece.Col, piece.Row, piece.Shape,
             [&](int k) { return (first_cell + k) % 2 == 0 ? kBlockPair : kBlankPair; });
}

bool Game::SpawnPiece(int slot) {
  PieceSlot& piece = State.Slots[slot];
  piece.Shape = piece.NextShape;
  ChooseNextShape(slot);
  piece.Col = static_cast<std::int8_t>(SpawnColumn(slot, piece.Shape));
  piece.Row = 1;
  if (TryPlace(slot) != Placement::Placed) return false;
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
  DrawPiece(kPreviewCol, kPreviewRow, State.Slots[slot].NextShape);
  State.RowCounting = true;
  WellWindow();
}

void Game::ClearPreview(int slot) {
  PreviewWindow(slot);
  WellWindow();
}

}  // namespace kamrel::game
