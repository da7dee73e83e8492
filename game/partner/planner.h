// Where the partner lands its piece, and the next key on the way there.
//
// Reachable: the turn loop takes at most two moves, turns or drops of a
// piece per gravity step, and as soon as one piece has had two, no key of
// either hand until the next step. So a hand of the partner's types one
// key per step, and never holds up the other hand's; a plan is searched
// step by step, a key or none in each, the key at the row where the piece
// is, and the piece falling a row after it;
// the soonest way to a landing counts, and of those the one with fewest
// keys, the keys as early as may be. A piece blocked by a landed block as
// it falls has landed; one blocked by the other piece waits. The search
// keeps clear of the other piece, of the row it falls to next, and of the
// other slot's place in rows 1 and 2, where its next piece enters: a block
// there ends the game. Every place the piece can be brought to is a
// candidate, landing where a drop from there takes it; a drop through the
// other piece is not typed, but waited for.
//
// The evaluation is the Dellacherie family's, measured on the well once
// the piece has landed and the full rows are gone:
//
//   feature            counts                                        weight
//   landing height     half rows from the floor to the piece's middle   -45
//   eroded cells       rows removed times the piece's blocks in them    +34
//   row transitions    block/gap changes along each row, walls blocks   -32
//   column transitions along each column, the floor a block             -93
//   holes              gaps with a block somewhere above                -80
//   hole depth         for each hole, the blocks above it                -4
//   rows with holes                                                     -90
//   wells              down each well (a gap with blocks or walls at
//                      both sides) 1, 2, 3 ... for its cells            -34
//   spawn height       blocks in rows 3 to 6 over both slots' places of
//                      entry, 4 to 1 for each by its row               -200
//   shadow             the piece's blocks below the other player's
//                      piece, in its columns                           -120
//   other side         the piece's blocks in the other player's half    -30
//
// and a landing that leaves a block in row 1 or 2 over a place of entry is
// never taken. The first eight are Thiery and Scherrer's "BCTS" features,
// their weights near theirs in proportion (whole numbers, so that every
// machine decides alike); the last three keep the game going and out of a
// person's way. A piece of the computer's other hand is planned one after
// the other: its chosen landing must stay clear of this one's, and the
// last two features do not count.
//
// Self-play on the headless machine tuned them (bench/partner/partner_bench
// --tune: a coordinate search, each weight by half as much again or a
// third less, judged by the mean time survived from level 0 over 32 games
// of at most 30 minutes). The search ran on an earlier partner; its gains
// there (landing height -67, holes -120, spawn height -300), tried again
// on 120 games, kept 6 fewer to the 30 minutes than these, which stayed.
// Since the plans have had the turn loop's timing right, the computer on
// both hands lasts the 30 minutes in every game of the benchmark (and 120
// minutes at level 9), so that a search by time survived has nothing left
// to find. The weights of the last two features
// were set by hand: strong enough that the partner keeps to its half and
// out of the other piece's way unless a place there is plainly better.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "game/partner/board.h"

namespace kamrel::game::partner {

struct Weights {
  int LandingHeight = -45;
  int ErodedCells = 34;
  int RowTransitions = -32;
  int ColumnTransitions = -93;
  int Holes = -80;
  int HoleDepth = -4;
  int RowsWithHoles = -90;
  int Wells = -34;
  int SpawnHeight = -200;
  int Shadow = -120;
  int OtherSide = -30;
  bool operator==(const Weights&) const = default;
};

struct Situation {
  Board Landed;
  Placement Own;
  int Slot = 0;
  std::optional<Placement> Other;         // the other falling piece, where it was seen
  bool OtherIsOwn = false;                // the computer steers that one too
  std::optional<Placement> OtherLanding;  // where the computer means to land it
};

enum class Step : std::uint8_t { None, Turn, Left, Right, Drop };

struct Decision {
  // The key to type now; None while there is no landing, while the way
  // there waits a tick (to slide under an overhang), or while the drop
  // would stop on the other piece.
  Step Next = Step::None;
  std::optional<Placement> Landing;
  int Keys = 0;  // to the landing, its drop among them
  std::int64_t Score = 0;
  // The way, a step each (None for a step without a key), the drop last,
  // and where the piece is at each; empty when its drop would stop on the
  // other piece.
  std::vector<Step> Way;
  std::vector<Placement> WayAt;
};

Decision Decide(const Situation& situation, const Weights& weights);

// The evaluation of one landing, for the tests.
std::int64_t Evaluate(const Situation& situation, const Placement& landing, const Weights& weights);

// The blocks of a slot's place of entry in rows 1 and 2, every kind's.
Board EntryPlaces(int slot);

}  // namespace kamrel::game::partner
