// Which blocks on the page are the two falling pieces. The page does not
// tell a falling block from a landed one; a player knows by watching, and
// so does this: a new piece appears at its slot's place in row 1 as the
// counters of the statistics panel go up, and from one look to the next a
// piece is where it was or near it (moved, turned, exchanged, fallen,
// dropped, carried down by removed rows), in blocks that changed or were
// its own. Everything else on the page is landed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/partner/board.h"
#include "game/partner/page_reading.h"

namespace kamrel::game::partner {

class PieceTracker {
 public:
  // Takes the next look at a page in play. `expected`: where a slot's
  // piece should be by what the partner typed for it, if anywhere.
  void Observe(const PageView& view, const std::array<std::optional<Placement>, 2>& expected = {});
  // Forgets everything: the next page in play is looked at afresh.
  void Forget();

  const std::optional<Placement>& Piece(int slot) const { return pieces_[slot]; }
  // How many pieces the slot has had in this game; a new one counts up.
  std::uint32_t Arrivals(int slot) const { return arrivals_[slot]; }
  // The blocks that have landed: the page less the falling pieces.
  Board Landed() const;
  // How many times a new game began after the first one seen.
  std::uint32_t GamesAfterFirst() const { return games_; }
  // Whether the well looks otherwise than at the look before.
  bool WellChanged() const { return changed_; }
  const PageView& View() const { return view_; }

 private:
  void Arrive(int slot, const Placement& where);
  struct Candidate {
    int Cost;
    Placement Where;
    bool Exchanged;  // of the kind the other piece had
  };
  static constexpr int kCandidates = 12;
  // Where a slot's piece may have gone, the likeliest first: near where it
  // was, in blocks of `eligible`.
  std::vector<Candidate> Follow(int slot, const Board& eligible, const Board& landed_before,
                                const std::optional<Placement>& expected) const;

  bool seen_ = false;
  PageView view_;
  std::array<std::optional<Placement>, 2> pieces_{};
  std::array<std::uint32_t, 2> arrivals_{};
  bool changed_ = false;
  std::uint32_t games_ = 0;
  int last_total_ = kUnread;
};

}  // namespace kamrel::game::partner
