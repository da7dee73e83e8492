#include "game/partner/tracker.h"

#include <cstdlib>
#include <limits>

namespace kamrel::game::partner {

namespace {

// Costs of explaining a piece's new place by what can have happened since
// the last look: turns, an exchange, moves, falling, rising by a turn.
constexpr int kTurnCost = 4;
constexpr int kExchangeCost = 8;
constexpr int kMoveCost = 4;
constexpr int kFallCost = 1;
constexpr int kRiseCost = 8;
constexpr int kExpectedBonus = 6;
// How far a piece can have come between two looks, in columns across and
// rows up (a turn lifts a piece by a row).
constexpr int kReachCols = 10;
constexpr int kReachRowsUp = 2;

bool ShowsKind(const PageView& view, const Placement& p, int kind) {
  bool shows = true;
  ForEachBlock(p.Shape, [&](int i, int k) {
    shows = shows && KindShows(view, kind, view.Attr[p.Row - 1 + i][CellOf(p.Col) + k]);
  });
  return shows;
}

// The orientations of a kind, from its start orientation round.
template <typename Visit>
void ForEachOrientation(int kind, Visit&& visit) {
  std::uint8_t shape = StartShapes[kind];
  do {
    visit(shape);
    shape = ShapeTable[shape].NextRot;
  } while (shape != StartShapes[kind]);
}

}  // namespace

void PieceTracker::Forget() { *this = PieceTracker{}; }

Board PieceTracker::Landed() const {
  Board landed = view_.Blocks;
  for (const std::optional<Placement>& piece : pieces_) {
    if (!piece) continue;
    for (int r = 0; r < kWellRows; ++r) landed.Rows[r] &= ~RowBlocks(*piece, r + 1);
  }
  return landed;
}

void PieceTracker::Arrive(int slot, const Placement& where) {
  pieces_[slot] = where;
  ++arrivals_[slot];
}

std::optional<Placement> PieceTracker::Follow(int slot, const Board& eligible,
                                              const std::optional<Placement>& expected) const {
  const Placement old = *pieces_[slot];
  const std::optional<Placement>& other = pieces_[1 - slot];
  const int own_kind = KindOf(old.Shape);
  std::optional<Placement> best;
  int best_cost = std::numeric_limits<int>::max();
  const auto consider = [&](int kind, int kind_cost) {
    ForEachOrientation(kind, [&](std::uint8_t shape) {
      const int shape_cost = kind_cost + (shape != old.Shape && kind == own_kind ? kTurnCost : 0);
      for (int col = old.Col - kReachCols; col <= old.Col + kReachCols; col += 2) {
        for (int row = old.Row - kReachRowsUp; row <= kWellRows; ++row) {
          const Placement p{shape, static_cast<std::int8_t>(col), static_cast<std::int8_t>(row)};
          if (!Covers(eligible, p) || !ShowsKind(view_, p, kind)) continue;
          const int rows = row - old.Row;
          int cost = shape_cost + std::abs(col - old.Col) / 2 * kMoveCost +
                     (rows >= 0 ? rows * kFallCost : -rows * kRiseCost);
          if (expected && p == *expected) cost -= kExpectedBonus;
          if (cost < best_cost) {
            best_cost = cost;
            best = p;
          }
        }
      }
    });
  };
  consider(own_kind, 0);
  if (other && KindOf(other->Shape) != own_kind) consider(KindOf(other->Shape), kExchangeCost);
  return best;
}

void PieceTracker::Observe(const PageView& view,
                           const std::array<std::optional<Placement>, 2>& expected) {
  // A count that went down, or none to read: another game, or a page not
  // understood; start afresh.
  const bool fresh =
      !seen_ || view.Total == kUnread || view_.Total == kUnread || view.Total < view_.Total;
  Board changed;
  for (int r = 0; r < kWellRows; ++r) {
    for (int cell = 0; cell < kWellCells; ++cell) {
      if (fresh || view.Attr[r][cell] != view_.Attr[r][cell]) changed.Set(r + 1, cell);
    }
  }
  changed_ = fresh || changed.Count() > 0;
  const int arrived = fresh ? 2 : view.Total - view_.Total;
  const bool scrolled = !fresh && view.RowsRemoved != view_.RowsRemoved;
  const std::array<std::optional<Placement>, 2> before = fresh ? decltype(pieces_){} : pieces_;

  // A new piece stands at its slot's place in row 1.
  std::array<std::optional<Placement>, 2> entered{};
  std::array<int, 2> news{};  // how plainly each is new
  for (int slot = 0; slot < 2 && arrived > 0; ++slot) {
    for (int kind = 0; kind < kKinds; ++kind) {
      const std::uint8_t shape = StartShapes[kind];
      const Placement p{shape, static_cast<std::int8_t>(SpawnColumn(slot, shape)), 1};
      if (!Covers(view.Blocks, p) || !ShowsKind(view, p, kind)) continue;
      const bool counted = fresh || view.Kinds[kind] == kUnread || view_.Kinds[kind] == kUnread ||
                           view.Kinds[kind] > view_.Kinds[kind];
      if (!counted) continue;
      int plain = 0;
      if ((BlocksOf(p).Rows[0] & changed.Rows[0]) || (BlocksOf(p).Rows[1] & changed.Rows[1])) {
        plain += 2;
      }
      if (before[slot] != p) plain += 1;
      if (!entered[slot] || plain > news[slot]) {
        entered[slot] = p;
        news[slot] = plain;
      }
    }
  }
  if (arrived == 1 && entered[0] && entered[1]) {
    // One new piece: the plainer one (slot 0 enters first).
    entered[news[1] > news[0] ? 0 : 1].reset();
  }

  Board eligible = changed;
  for (const std::optional<Placement>& piece : before) {
    if (piece) eligible = eligible | BlocksOf(*piece);
  }
  if (scrolled) eligible = view.Blocks;
  for (int r = 0; r < kWellRows; ++r) {
    eligible.Rows[r] &= view.Blocks.Rows[r];
    for (const std::optional<Placement>& piece : entered) {
      if (piece) eligible.Rows[r] &= ~RowBlocks(*piece, r + 1);
    }
  }

  view_ = view;
  pieces_ = before;
  std::array<std::optional<Placement>, 2> followed{};
  for (int slot = 0; slot < 2; ++slot) {
    if (!entered[slot] && pieces_[slot]) followed[slot] = Follow(slot, eligible, expected[slot]);
  }
  if (followed[0] && followed[1] && Overlaps(BlocksOf(*followed[0]), *followed[1])) {
    // Both found the same blocks: the second looks again without them.
    Board rest = eligible;
    for (int r = 0; r < kWellRows; ++r) rest.Rows[r] &= ~RowBlocks(*followed[0], r + 1);
    followed[1] = Follow(1, rest, expected[1]);
  }
  for (int slot = 0; slot < 2; ++slot) {
    if (entered[slot]) {
      Arrive(slot, *entered[slot]);
    } else {
      pieces_[slot] = followed[slot];
    }
  }
  seen_ = true;
}

}  // namespace kamrel::game::partner
