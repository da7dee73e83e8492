#include "game/partner/planner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <new>

namespace kamrel::game::partner {

namespace {

// Blocks in the top kSpawnRows rows over the places of entry count against
// a landing, the higher the more; in rows 1 and 2 they end the game.
constexpr int kSpawnRows = 6;
constexpr std::int64_t kFatal = -1'000'000'000;
// A landing whose drop the other piece stops now is taken only when it is
// plainly better: the other piece may come to rest there first.
constexpr std::int64_t kBlockedDrop = -300;

// The cells of both slots' places of entry, in one row mask.
std::uint32_t EntryColumns() {
  const Board entry = EntryPlaces(0) | EntryPlaces(1);
  return entry.Rows[0] | entry.Rows[1];
}

Board ShiftedDown(const Board& board) {
  Board down;
  for (int r = kWellRows - 1; r > 0; --r) down.Rows[r] = board.Rows[r - 1];
  return down;
}

// A counter for each of the 20 columns, held bit by bit across five masks
// (up to 31), so that one step counts a whole row.
struct Counters {
  std::array<std::uint32_t, 5> Bit{};

  // One more in each column of `columns`.
  void Add(std::uint32_t columns) {
    for (std::uint32_t& bit : Bit) {
      const std::uint32_t carry = bit & columns;
      bit ^= columns;
      columns = carry;
    }
  }
  // Back to nothing in the other columns.
  void Keep(std::uint32_t columns) {
    for (std::uint32_t& bit : Bit) bit &= columns;
  }
  // The counts of the columns of `columns`, added up.
  int Sum(std::uint32_t columns) const {
    int sum = 0;
    for (std::size_t k = 0; k < Bit.size(); ++k) sum += Blocks(Bit[k] & columns) << k;
    return sum;
  }
};

std::int64_t Measure(const Situation& s, const Placement& landing, const Weights& w) {
  // The other hand's chosen landing is kept free, but not counted on: it
  // may yet choose another.
  if (s.OtherIsOwn && s.OtherLanding && Overlaps(BlocksOf(*s.OtherLanding), landing)) {
    return kFatal;
  }
  Board well = s.Landed;
  Put(well, landing);
  std::uint32_t gone = 0;
  const int removed = ClearFullRows(well, &gone);
  int eroded = 0;
  for (int r = 0; r < kWellRows; ++r) {
    if (gone >> r & 1u) eroded += Blocks(RowBlocks(landing, r + 1));
  }
  eroded *= removed;

  const int height = kShapeMasks[landing.Shape].Height;
  const int bottom = landing.Row + height - 1;
  const int landing_height = 2 * (kWellRows - bottom) + (height - 1);

  int row_transitions = 0;
  int column_transitions = Blocks(well.Rows[0]);
  int holes = 0;
  int hole_depth = 0;
  int rows_with_holes = 0;
  int wells = 0;
  std::uint32_t covered = 0;
  // For each column at once: the blocks above so far, and the run of well
  // cells down to here.
  Counters above, run;
  for (int r = 0; r < kWellRows; ++r) {
    const std::uint32_t row = well.Rows[r];
    const std::uint32_t walled = row << 1 | 1u | 1u << (kWellCells + 1);
    row_transitions += Blocks((walled ^ (walled >> 1)) & ((1u << (kWellCells + 1)) - 1));
    const std::uint32_t below = r + 1 < kWellRows ? well.Rows[r + 1] : kRowMask;
    column_transitions += Blocks(row ^ below);
    const std::uint32_t row_holes = ~row & covered & kRowMask;
    if (row_holes != 0) {
      ++rows_with_holes;
      holes += Blocks(row_holes);
      hole_depth += above.Sum(row_holes);
    }
    above.Add(row);
    covered |= row;
    const std::uint32_t left = row << 1 | 1u;                       // the block left of each cell
    const std::uint32_t right = row >> 1 | 1u << (kWellCells - 1);  // and right of it
    const std::uint32_t well_cells = ~row & left & right & kRowMask;
    run.Add(well_cells);
    run.Keep(well_cells);
    wells += run.Sum(well_cells);
  }

  const std::uint32_t entry = EntryColumns();
  if ((well.Rows[0] | well.Rows[1]) & entry) return kFatal;
  int spawn_height = 0;
  for (int r = 2; r < kSpawnRows; ++r)
    spawn_height += Blocks(well.Rows[r] & entry) * (kSpawnRows - r);

  int shadow = 0;
  int other_side = 0;
  if (s.Other && !s.OtherIsOwn) {
    // Below each of the other piece's lowest blocks, its columns down to the floor.
    std::uint32_t columns = 0;
    Board shade;
    for (int r = 0; r < kWellRows; ++r) {
      shade.Rows[r] = columns & ~RowBlocks(*s.Other, r + 1);
      columns |= RowBlocks(*s.Other, r + 1);
    }
    const std::uint32_t half =
        s.Slot == 0 ? kRowMask & ~((1u << (kWellCells / 2)) - 1) : (1u << (kWellCells / 2)) - 1;
    for (int r = 0; r < kWellRows; ++r) {
      const std::uint32_t blocks = RowBlocks(landing, r + 1);
      shadow += Blocks(blocks & shade.Rows[r]);
      other_side += Blocks(blocks & half);
    }
  }

  return std::int64_t{w.LandingHeight} * landing_height + std::int64_t{w.ErodedCells} * eroded +
         std::int64_t{w.RowTransitions} * row_transitions +
         std::int64_t{w.ColumnTransitions} * column_transitions + std::int64_t{w.Holes} * holes +
         std::int64_t{w.HoleDepth} * hole_depth + std::int64_t{w.RowsWithHoles} * rows_with_holes +
         std::int64_t{w.Wells} * wells + std::int64_t{w.SpawnHeight} * spawn_height +
         std::int64_t{w.Shadow} * shadow + std::int64_t{w.OtherSide} * other_side;
}

constexpr std::uint8_t kNoKey = 0xFF;

struct Node {
  Placement Where;
  std::int16_t Parent = -1;
  Step By = Step::None;
  std::uint8_t Keys = 0;  // typed on the way here
  std::uint8_t Ticks = 0;
  std::uint8_t FirstKey = kNoKey;  // the tick of the first of them
  bool Landed = false;             // the fall after the last key found it resting

  // Sooner, then with fewer keys, then with the keys earlier: a key now is
  // surer than one later, when the piece is lower.
  bool Beats(const Node& other) const {
    if (Ticks != other.Ticks) return Ticks < other.Ticks;
    if (Keys != other.Keys) return Keys < other.Keys;
    return FirstKey < other.FirstKey;
  }
};

// A piece's orientation as the turns of its kind count it, from 0.
constexpr std::array<std::uint8_t, kShapeCount> MakeTurns() {
  std::array<std::uint8_t, kShapeCount> turns{};
  for (const std::uint8_t start : StartShapes) {
    std::uint8_t shape = start;
    for (std::uint8_t n = 0; n == 0 || shape != start; ++n) {
      turns[shape] = n;
      shape = ShapeTable[shape].NextRot;
    }
  }
  return turns;
}
constexpr std::array<std::uint8_t, kShapeCount> kTurns = MakeTurns();
constexpr int kMaxTurns = 4;

// The places of one piece in the search, each resting or not.
constexpr std::size_t kPlaces = static_cast<std::size_t>(kMaxTurns) * kWellCells * kWellRows;

std::size_t PlaceIndex(const Placement& p) {
  return (static_cast<std::size_t>(kTurns[p.Shape]) * kWellCells + CellOf(p.Col)) * kWellRows +
         (p.Row - 1);
}

}  // namespace

Board EntryPlaces(int slot) {
  Board entry;
  for (const std::uint8_t shape : StartShapes) {
    Put(entry, {shape, static_cast<std::int8_t>(SpawnColumn(slot, shape)), 1});
  }
  return entry;
}

std::int64_t Evaluate(const Situation& situation, const Placement& landing,
                      const Weights& weights) {
  return Measure(situation, landing, weights);
}

Decision Decide(const Situation& s, const Weights& weights) {
  const Board& walls = s.Landed;
  // What the other piece holds now and next, and where the other slot's pieces enter.
  Board others = EntryPlaces(1 - s.Slot);
  Board other_now;
  if (s.Other) {
    other_now = BlocksOf(*s.Other);
    others = others | other_now | ShiftedDown(other_now);
  }
  const Board blocked = walls | others;
  // The node of each state reached: the soonest, and of those the one with fewest keys.
  std::array<std::int16_t, 2 * kPlaces> reached;
  reached.fill(-1);
  std::array<std::uint64_t, (kPlaces + 63) / 64> landed_seen{};
  // For each orientation and column, the landing of a drop from the highest
  // row seen there, which holds for any row from there down to it.
  struct Drop {
    std::int8_t From = 0;
    std::int8_t To = 0;
  };
  std::array<Drop, static_cast<std::size_t>(kMaxTurns) * kWellCells> drops{};
  const auto mark = [](auto& bits, std::size_t i) {
    const bool was = bits[i / 64] >> (i % 64) & 1u;
    bits[i / 64] |= std::uint64_t{1} << (i % 64);
    return was;
  };

  // Each state is reached by one node at most; left unset until then (it
  // is a good deal of memory to clear for every decision).
  alignas(Node) std::array<std::byte, sizeof(Node) * 2 * kPlaces> storage;
  Node* const nodes = reinterpret_cast<Node*>(storage.data());
  int count = 0;
  new (&nodes[count++]) Node{s.Own, -1, Step::None, 0, 0, kNoKey, false};
  reached[PlaceIndex(s.Own) * 2] = 0;

  Decision best;
  std::int64_t best_score = std::numeric_limits<std::int64_t>::min();
  int best_node = -1;
  bool best_clean = false;
  for (int i = 0; i < count; ++i) {
    const Node node = nodes[i];
    // Where a drop from here lands, and whether the other piece is in the way.
    Drop& drop = drops[kTurns[node.Where.Shape] * kWellCells + CellOf(node.Where.Col)];
    if (drop.From == 0 || node.Where.Row < drop.From || node.Where.Row > drop.To) {
      drop = {node.Where.Row, static_cast<std::int8_t>(LandingRow(walls, node.Where))};
    }
    const int row = drop.To;
    const Placement landing{node.Where.Shape, node.Where.Col, static_cast<std::int8_t>(row)};
    if (!mark(landed_seen, PlaceIndex(landing))) {
      bool clean = true;
      for (Placement p = node.Where; p.Row <= row && clean; ++p.Row) {
        clean = !Overlaps(other_now, p);
      }
      const std::int64_t score = Measure(s, landing, weights) + (clean ? 0 : kBlockedDrop);
      if (score > best_score) {
        best_score = score;
        best_node = i;
        best_clean = clean;
        best.Landing = landing;
        best.Keys = node.Keys + 1;
      }
    }
    if (node.Landed) continue;
    // The next key at the row the piece is at; once the step's keys are
    // typed, the fall.
    const Placement from = node.Where;
    const ShapeRec& rec = ShapeTable[from.Shape];
    // A key as soon as it helps; a tick without one lets the piece fall on,
    // to slide under an overhang.
    const std::array<std::pair<Step, Placement>, 4> keys = {{
        {Step::Turn,
         {rec.NextRot, static_cast<std::int8_t>(from.Col + rec.RotDX),
          static_cast<std::int8_t>(from.Row + rec.RotDY)}},
        {Step::Left, {from.Shape, static_cast<std::int8_t>(from.Col - 2), from.Row}},
        {Step::Right, {from.Shape, static_cast<std::int8_t>(from.Col + 2), from.Row}},
        {Step::None, from},
    }};
    for (const auto& [step, moved] : keys) {
      const bool typed = step != Step::None;
      // A turn of Blau, which changes nothing, is no key to type.
      if (typed && (moved == from || !Fits(blocked, moved))) continue;
      // The step's fall.
      Placement to = moved;
      bool landed = false;
      Placement fallen = to;
      ++fallen.Row;
      if (!InWell(fallen) || Overlaps(walls, fallen)) {
        landed = true;  // it lies where it is, and takes no more keys
      } else if (!Overlaps(others, fallen)) {
        to = fallen;
      }
      const Node next{to,
                      static_cast<std::int16_t>(i),
                      step,
                      static_cast<std::uint8_t>(node.Keys + (typed ? 1 : 0)),
                      static_cast<std::uint8_t>(node.Ticks + 1),
                      node.FirstKey == kNoKey && typed ? node.Ticks : node.FirstKey,
                      landed};
      std::int16_t& at = reached[PlaceIndex(to) * 2 + (landed ? 1 : 0)];
      if (at < 0) {
        at = static_cast<std::int16_t>(count);
        new (&nodes[count++]) Node(next);
      } else if (next.Beats(nodes[at])) {
        nodes[at] = next;  // not looked at yet: it is in the next tick's layer
      }
    }
  }
  if (best_node < 0 || best_score <= kFatal) return best;
  best.Score = best_score;
  int first = best_node;
  while (first > 0 && nodes[first].Parent > 0) first = nodes[first].Parent;
  best.Next = first == 0 ? (best_clean ? Step::Drop : Step::None) : nodes[first].By;
  if (best_clean) {
    // Backwards from the drop at the landing, then turned round.
    best.Way.push_back(Step::Drop);
    best.WayAt.push_back(nodes[best_node].Where);
    for (int n = best_node; n > 0; n = nodes[n].Parent) {
      best.Way.push_back(nodes[n].By);
      best.WayAt.push_back(nodes[nodes[n].Parent].Where);
    }
    std::reverse(best.Way.begin(), best.Way.end());
    std::reverse(best.WayAt.begin(), best.WayAt.end());
  }
  return best;
}

}  // namespace kamrel::game::partner
