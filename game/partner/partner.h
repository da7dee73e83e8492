// A computer partner at the keyboard: it steers one hand's piece (or both)
// as a player would, from what the page shows, with that hand's keys.
//
// At each wait of the program for an interrupt it looks at the page; while
// a game is under way (the well changes from look to look: not at the
// title, in a box, paused, or once the game is over) it follows the
// falling pieces, plans where its piece should land and types the next key
// on the way there, one key of a hand per gravity step: the next one once
// the page shows what the last one did and the piece has fallen since (or
// after a while, when it came to nothing). The keys go into the
// keyboard path a person's take, tagged with the partner's hand, so they
// are recorded, replayed and carried to another machine like a person's.
// Its decisions rest on the page and the program's own clock alone, so the
// same game with the same keys of the player gives the same keys of the
// partner on every machine.
//
// The player's keys pass its tap first. With the partner on one hand the
// player is the other hand: either key group steers the player's piece and
// Space drops it alone. With the partner on both hands (a demonstration)
// the player's keys act as usual, and a key that steers a piece gives that
// piece back to the player for the rest of the game; on the host of a game
// on two machines, where the partner is the host's hand, so does any key
// of the person at the host that steers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "game/partner/planner.h"
#include "game/partner/tracker.h"
#include "platform/machine/platform.h"

namespace kamrel::game::partner {

enum class PartnerHands : std::uint8_t { Left, Right, Both };

// "left", "right" or "both".
std::optional<PartnerHands> PartnerHandsNamed(std::string_view name);

// How a hand plays: by plan, or (the benchmark's stand-in for a person)
// dropping each piece at once where it enters.
enum class Style : std::uint8_t { Planned, DropAtOnce };

// What the benchmark measures: the time of each decision, by its clock.
struct PartnerStats {
  std::function<std::int64_t()> ClockNs;
  std::vector<std::int64_t> DecisionNs;
  int Keys = 0;
};

struct PartnerOptions {
  PartnerHands Hands = PartnerHands::Right;
  // The host of a game on two machines: the keys reach the program later,
  // by the input delay, and the person at the host gives none of a hand.
  bool Host = false;
  std::array<Style, 2> Styles = {Style::Planned, Style::Planned};
  Weights Weighting;
  PartnerStats* Stats = nullptr;  // measured only where given
};

class Partner final : public platform::WaitInput, public platform::InputTap {
 public:
  // Sits at `machine`'s keyboard from now until it goes.
  Partner(platform::Platform& machine, PartnerOptions options);
  ~Partner();
  Partner(const Partner&) = delete;
  Partner& operator=(const Partner&) = delete;

  // Whether the partner still steers a slot's piece.
  bool Steers(int slot) const { return steers_[slot]; }

  // ---- WaitInput ----
  void AtWait() override;
  // ---- InputTap ----
  bool Take(const platform::MachineInput& input) override;

 private:
  struct HandState {
    std::uint32_t Arrival = 0;  // the piece it steers, by the tracker's count
    bool Pending = false;       // a key typed whose effect the page does not show yet
    Placement Before;
    Placement Expected;
    bool Typed = false;  // a key for this piece, sent at SentMs
    std::uint32_t SentMs = 0;
    bool Dropped = false;  // nothing more to do for this piece
    std::optional<Placement> Landing;
    // The way planned: its steps (the next at NextKey), followed as long
    // as the landed blocks and the other hand's plan stay as they were
    // then, the piece is where the way has it, and each key fits.
    std::vector<Step> Way;
    std::vector<Placement> WayAt;
    std::size_t NextKey = 0;
    Board PlannedOn;
    std::optional<Placement> OtherLandingThen;
  };

  void Steer(int slot, std::uint32_t now_ms, std::uint32_t tick_ms);
  // The next step of the way planned before, if it still holds.
  std::optional<Step> FollowOn(int slot, const Situation& now) const;
  Situation SituationOf(int slot) const;
  std::array<bool, 2> StartingHands() const {
    return {options_.Hands != PartnerHands::Right, options_.Hands != PartnerHands::Left};
  }
  platform::Hand HandOf(int slot) const {
    return slot == 0 ? platform::Hand::Left : platform::Hand::Right;
  }
  bool Forward(const platform::MachineInput& input) {
    return next_tap_ == nullptr || next_tap_->Take(input);
  }

  platform::Platform& machine_;
  PartnerOptions options_;
  platform::InputTap* next_tap_ = nullptr;
  platform::WaitInput* next_input_ = nullptr;
  std::array<bool, 2> steers_{};
  std::uint32_t games_seen_ = 0;  // by the tracker's count
  bool passing_ = false;          // a key of the player's handed on with the player's hand

  PieceTracker tracker_;
  std::vector<std::uint8_t> last_page_;  // as the last look found it
  bool in_play_ = false;
  std::uint32_t last_change_ms_ = 0;
  std::uint32_t last_look_ms_ = 0;
  std::array<HandState, 2> hands_{};
};

// The program with the partner at its keyboard.
[[noreturn]] void RunKamrelWithPartner(platform::Platform& machine, const PartnerOptions& options);

}  // namespace kamrel::game::partner
