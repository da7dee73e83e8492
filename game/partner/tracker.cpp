#include "game/partner/tracker.h"

#include <algorithm>
#include <bit>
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
constexpr int kLoneExchangeCost = 40;
constexpr int kWasLandedCost = 2;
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

std::int8_t SpawnAt(int slot, std::uint8_t shape) {
  return static_cast<std::int8_t>(SpawnColumn(slot, shape));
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

std::vector<PieceTracker::Candidate> PieceTracker::Follow(
    int slot, const Board& eligible, const Board& landed_before,
    const std::optional<Placement>& expected) const {
  const Placement old = *pieces_[slot];
  const std::optional<Placement>& other = pieces_[1 - slot];
  const int own_kind = KindOf(old.Shape);
  std::vector<Candidate> found;
  const auto consider = [&](int kind, int kind_cost) {
    ForEachOrientation(kind, [&](std::uint8_t shape) {
      const bool turned = shape != old.Shape;
      const int shape_cost = kind_cost + (turned && kind == own_kind ? kTurnCost : 0);
      // A piece's first block in its top row is in one of the blocks allowed.
      const int first = std::countr_zero(kShapeMasks[shape].Rows[0]);
      for (int row = std::max(1, old.Row - kReachRowsUp); row <= kWellRows; ++row) {
        for (std::uint32_t cells = eligible.Rows[row - 1]; cells != 0; cells &= cells - 1) {
          const int col = ColOf(std::countr_zero(cells) - first);
          if (col < 1 || std::abs(col - old.Col) > kReachCols) continue;
          const Placement p{shape, static_cast<std::int8_t>(col), static_cast<std::int8_t>(row)};
          if (!Covers(eligible, p) || !ShowsKind(view_, p, kind)) continue;
          const int rows = row - old.Row;
          // A turn may lift a piece by a row.
          const int rise = rows >= 0 ? 0 : -rows - (turned ? 1 : 0);
          int cost = shape_cost + std::abs(col - old.Col) / 2 * kMoveCost +
                     (rows >= 0 ? rows * kFallCost
                      : turned  ? kFallCost
                                : 0) +
                     rise * kRiseCost;
          if (expected && p == *expected) cost -= kExpectedBonus;
          // Rows went: a block landed at the last look may now be another.
          for (int r = 0; r < kWellRows; ++r) {
            cost += Blocks(RowBlocks(p, r + 1) & landed_before.Rows[r]) * kWasLandedCost;
          }
          found.push_back({cost, p, kind != own_kind});
        }
      }
    });
  };
  consider(own_kind, 0);
  if (other && KindOf(other->Shape) != own_kind) consider(KindOf(other->Shape), kExchangeCost);
  // The cheapest first; of equal ones, the first found in a look from the
  // left, column by column.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.Cost != b.Cost) return a.Cost < b.Cost;
    if (a.Exchanged != b.Exchanged) return !a.Exchanged;
    if (a.Where.Col != b.Where.Col) return a.Where.Col < b.Where.Col;
    return a.Where.Row < b.Where.Row;
  });
  if (found.size() > kCandidates) found.resize(kCandidates);
  return found;
}

void PieceTracker::Observe(const PageView& view,
                           const std::array<std::optional<Placement>, 2>& expected) {
  // A count that went down: another game. None to read: a page not
  // understood. Either way, start afresh.
  const bool both_read = view.Total != kUnread && view_.Total != kUnread;
  // (by the last count read, past pages not understood)
  bool another_game = view.Total != kUnread && last_total_ != kUnread && view.Total < last_total_;
  if (view.Total != kUnread) last_total_ = view.Total;
  // A game's first two pieces alone in the well, where the pieces followed
  // were others: a new game, whatever the count showed at the last look
  // (the last game's first two, say).
  for (const std::uint8_t left : StartShapes) {
    for (const std::uint8_t right : StartShapes) {
      const Placement first{left, SpawnAt(0, left), 1};
      const Placement second{right, SpawnAt(1, right), 1};
      another_game = another_game || (seen_ && view.Total == 2 &&
                                      view.Blocks == (BlocksOf(first) | BlocksOf(second)) &&
                                      (pieces_[0] != first || pieces_[1] != second));
    }
  }
  if (another_game) ++games_;
  const bool fresh = !seen_ || !both_read || another_game;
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

  // Blocks a piece can be in now: those that changed, and those the
  // pieces held (after removed rows, any).
  Board eligible = changed;
  for (const std::optional<Placement>& piece : before) {
    if (piece) eligible = eligible | BlocksOf(*piece);
  }
  if (scrolled) eligible = view.Blocks;
  for (int r = 0; r < kWellRows; ++r) eligible.Rows[r] &= view.Blocks.Rows[r];

  // Whether the count of a kind went up by at least `n` since the last look.
  const auto counted = [&](int kind, int n) {
    return fresh || view.Kinds[kind] == kUnread || view_.Kinds[kind] == kUnread ||
           view.Kinds[kind] - view_.Kinds[kind] >= n;
  };
  // A new piece stands at its slot's place in row 1, of a kind whose count
  // went up; with two new pieces, of two counts or one that went up by two.
  // A piece that stands unchanged where it entered is the same one, unless
  // no other can be the new one: the next of its kind in its place.
  std::array<std::vector<Placement>, 2> entering;
  for (const bool same_too : {false, true}) {
    for (int slot = 0; slot < 2 && arrived > 0; ++slot) {
      for (int kind = 0; kind < kKinds; ++kind) {
        const std::uint8_t shape = StartShapes[kind];
        const Placement p{shape, SpawnAt(slot, shape), 1};
        if (!Covers(eligible, p) || !ShowsKind(view, p, kind) || !counted(kind, 1)) continue;
        const bool same = before[slot] == p && !(BlocksOf(p).Rows[0] & changed.Rows[0]);
        if (same == same_too) entering[slot].push_back(p);
      }
    }
    if (!entering[0].empty() || !entering[1].empty()) break;
  }
  // Of the ways the counts allow, the plainest: the most blocks that are new.
  const auto plain = [&](const Placement& p) {
    int n = 0;
    for (int r = 0; r < kWellRows; ++r) n += Blocks(RowBlocks(p, r + 1) & changed.Rows[r]);
    return n;
  };
  std::array<std::optional<Placement>, 2> entered{};
  int plainest = -1;
  if (arrived >= 2) {
    for (const Placement& a : entering[0]) {
      for (const Placement& b : entering[1]) {
        const int ka = KindOf(a.Shape), kb = KindOf(b.Shape);
        if (Overlaps(BlocksOf(a), b) ||
            !(ka == kb ? counted(ka, 2) : counted(ka, 1) && counted(kb, 1))) {
          continue;
        }
        if (plain(a) + plain(b) > plainest) {
          plainest = plain(a) + plain(b);
          entered = {a, b};
        }
      }
    }
  }
  if (plainest < 0) {
    // One new piece, or a pair not found.
    for (int slot = 0; slot < 2; ++slot) {
      for (const Placement& p : entering[slot]) {
        if (plain(p) > plainest) {
          plainest = plain(p);
          entered = {};
          entered[slot] = p;
        }
      }
    }
  }
  for (int r = 0; r < kWellRows; ++r) {
    for (const std::optional<Placement>& piece : entered) {
      if (piece) eligible.Rows[r] &= ~RowBlocks(*piece, r + 1);
    }
  }

  Board landed_before;
  if (scrolled) landed_before = Landed();
  view_ = view;
  pieces_ = before;
  std::array<std::vector<Candidate>, 2> candidates;
  for (int slot = 0; slot < 2; ++slot) {
    if (!entered[slot] && pieces_[slot]) {
      candidates[slot] = Follow(slot, eligible, landed_before, expected[slot]);
    }
  }
  // The two pieces together, in blocks apart, at the least cost: a piece
  // alone might take the other's blocks, of its own kind.
  std::array<std::optional<Placement>, 2> followed{};
  if (!candidates[0].empty() && !candidates[1].empty()) {
    int best = std::numeric_limits<int>::max();
    for (const Candidate& a : candidates[0]) {
      for (const Candidate& b : candidates[1]) {
        // An exchange changes both kinds at once: one event, and never one alone.
        int cost = a.Cost + b.Cost;
        if (a.Exchanged && b.Exchanged) cost -= kExchangeCost;
        if (a.Exchanged != b.Exchanged) cost += kLoneExchangeCost;
        if (cost >= best || Overlaps(BlocksOf(a.Where), b.Where)) continue;
        best = cost;
        followed = {a.Where, b.Where};
      }
    }
  } else {
    for (int slot = 0; slot < 2; ++slot) {
      if (!candidates[slot].empty()) followed[slot] = candidates[slot].front().Where;
    }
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
