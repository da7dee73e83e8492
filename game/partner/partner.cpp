#include "game/partner/partner.h"

#include <algorithm>

#include "game/game_state.h"
#include "game/key_table.h"
#include "game/program.h"
#include "screen/formatting.h"

namespace kamrel::game::partner {

namespace {

// A well that has stood still for this many ticks is no game under way:
// it is over (its tune playing, its key awaited) or paused.
constexpr std::uint32_t kStandingTicks = 8;
// A key whose effect the page does not show after this many ticks came to
// nothing (the move limit held it and a new piece threw it away, say).
constexpr std::uint32_t kLostAfterTicks = 4;
// On the host of a game on two machines a key reaches the program only
// after the input delay.
constexpr std::uint32_t kNetworkMs = 300;
// A gravity step of the turn loop lasts two ticks (GameState::StepTicks + 1).
constexpr std::uint32_t kStepTicks = 2;

KeyMeaning MeaningOfWord(std::uint16_t word) {
  const auto ascii = static_cast<std::uint8_t>(word & 0xFF);
  if (ascii != 0) return MeaningOf(screen::UpCaseChar(ascii), false);
  return MeaningOf(screen::UpCaseChar(static_cast<std::uint8_t>(word >> 8)), true);
}

PlayKey ActionOf(Step step) {
  switch (step) {
    case Step::Turn: return PlayKey::Turn;
    case Step::Left: return PlayKey::Left;
    case Step::Right: return PlayKey::Right;
    case Step::Drop: return PlayKey::Drop;
    case Step::None: break;
  }
  return PlayKey::None;
}

// Where a key takes a piece, as far as the page will show it.
Placement After(const Placement& p, Step step) {
  const ShapeRec& rec = ShapeTable[p.Shape];
  switch (step) {
    case Step::Turn:
      return {rec.NextRot, static_cast<std::int8_t>(p.Col + rec.RotDX),
              static_cast<std::int8_t>(p.Row + rec.RotDY)};
    case Step::Left: return {p.Shape, static_cast<std::int8_t>(p.Col - 2), p.Row};
    case Step::Right: return {p.Shape, static_cast<std::int8_t>(p.Col + 2), p.Row};
    case Step::Drop:
    case Step::None: break;
  }
  return p;
}

// The tick of the level the page shows (of the fastest where it shows none).
std::uint32_t TickMs(const PageView& view) {
  const int fastest = static_cast<int>(SpeedTable.size()) - 1;
  return SpeedTable[view.Level >= 0 && view.Level <= fastest ? view.Level : fastest];
}

// The same orientation in the same columns: rows come and go with the fall.
bool Across(const Placement& a, const Placement& b) { return a.Shape == b.Shape && a.Col == b.Col; }

}  // namespace

std::optional<PartnerHands> PartnerHandsNamed(std::string_view name) {
  if (name == "left") return PartnerHands::Left;
  if (name == "right") return PartnerHands::Right;
  if (name == "both") return PartnerHands::Both;
  return std::nullopt;
}

Partner::Partner(platform::Platform& machine, PartnerOptions options)
    : machine_(machine), options_(options) {
  steers_ = StartingHands();
  next_tap_ = machine_.SetInputTap(this);
  next_input_ = machine_.SetWaitInput(this);
}

Partner::~Partner() {
  machine_.SetWaitInput(next_input_);
  machine_.SetInputTap(next_tap_);
}

void Partner::AtWait() {
  if (next_input_ != nullptr) next_input_->AtWait();
  const std::uint32_t now = machine_.MonotonicMs();
  const std::uint32_t since_look = now - last_look_ms_;
  last_look_ms_ = now;
  const std::span<const std::uint8_t> page(machine_.VideoMemory(), machine_.VideoBytes());
  // A page as it was at the last look tells nothing new.
  if (!in_play_ || !std::equal(page.begin(), page.end(), last_page_.begin(), last_page_.end())) {
    last_page_.assign(page.begin(), page.end());
    const PageView view = ReadPage(page, machine_.ScreenCols(), machine_.ScreenRows());
    if (!view.InPlay) {
      in_play_ = false;
      return;
    }
    std::array<std::optional<Placement>, 2> expected;
    for (int slot = 0; slot < 2; ++slot) {
      if (hands_[slot].Pending) expected[slot] = hands_[slot].Expected;
    }
    tracker_.Observe(view, expected);
    // A piece taken back is the person's for the rest of that game alone.
    if (tracker_.GamesAfterFirst() != games_seen_) {
      games_seen_ = tracker_.GamesAfterFirst();
      steers_ = StartingHands();
    }
    // A change seen only after a long while without a look (a tune played,
    // a box was over the well) is no sign of play: the game's last moves,
    // say, before it ended.
    if (tracker_.WellChanged() && since_look <= kStandingTicks * TickMs(tracker_.View())) {
      last_change_ms_ = now;
    }
    in_play_ = true;
  }
  const std::uint32_t tick_ms = TickMs(tracker_.View());
  if (now - last_change_ms_ > kStandingTicks * tick_ms) return;
  for (int slot = 0; slot < 2; ++slot) {
    if (steers_[slot]) Steer(slot, now, tick_ms);
  }
}

Situation Partner::SituationOf(int slot) const {
  Situation s;
  s.Landed = tracker_.Landed();
  s.Own = *tracker_.Piece(slot);
  s.Slot = slot;
  s.Other = tracker_.Piece(1 - slot);
  s.OtherIsOwn = steers_[1 - slot];
  if (s.OtherIsOwn) s.OtherLanding = hands_[1 - slot].Landing;
  return s;
}

void Partner::Steer(int slot, std::uint32_t now_ms, std::uint32_t tick_ms) {
  HandState& hand = hands_[slot];
  if (tracker_.Arrivals(slot) != hand.Arrival) {
    hand = {};
    hand.Arrival = tracker_.Arrivals(slot);
  }
  const std::optional<Placement>& piece = tracker_.Piece(slot);
  if (!piece) return;
  if (hand.Pending) {
    const std::uint32_t patience = kLostAfterTicks * tick_ms + (options_.Host ? kNetworkMs : 0);
    const bool done = Across(*piece, hand.Expected);
    if (!done && Across(*piece, hand.Before) && now_ms - hand.SentMs <= patience) return;
    hand.Pending = false;
    // Lost, or something else moved it: the way planned is gone.
    if (!done) hand.Way.clear();
  }
  if (hand.Dropped) return;
  // One key a gravity step: the next once the piece has fallen since the
  // last, or a step has passed (it may be waiting on the other piece).
  if (hand.Typed && piece->Row <= hand.Expected.Row &&
      now_ms - hand.SentMs < kStepTicks * tick_ms) {
    return;
  }

  Step step = Step::Drop;
  if (options_.Styles[slot] == Style::Planned) {
    const Situation situation = SituationOf(slot);
    if (const std::optional<Step> next = FollowOn(slot, situation)) {
      step = *next;
      ++hand.NextKey;
    } else {
      const std::int64_t start = options_.Stats ? options_.Stats->ClockNs() : 0;
      Decision decision = Decide(situation, options_.Weighting);
      if (options_.Stats) options_.Stats->DecisionNs.push_back(options_.Stats->ClockNs() - start);
      hand.Landing = decision.Landing;
      step = decision.Next;
      hand.Way = std::move(decision.Way);
      hand.WayAt = std::move(decision.WayAt);
      hand.NextKey = 1;
      hand.PlannedOn = situation.Landed;
      hand.OtherLandingThen = situation.OtherLanding;
    }
  }
  if (step == Step::None) {
    // A step of the way without a key: the next comes after the fall.
    if (!hand.Way.empty()) {
      hand.Expected = *piece;
      hand.SentMs = now_ms;
      hand.Typed = true;
    }
    return;
  }
  hand.Before = *piece;
  hand.Expected = After(*piece, step);
  hand.SentMs = now_ms;
  hand.Typed = true;
  hand.Pending = step != Step::Drop;
  hand.Dropped = step == Step::Drop;
  if (options_.Stats) ++options_.Stats->Keys;
  machine_.Deliver(platform::MachineInput::Key(KeyWord(ActionOf(step), slot), 0, HandOf(slot)));
}

std::optional<Step> Partner::FollowOn(int slot, const Situation& now) const {
  const HandState& hand = hands_[slot];
  if (hand.NextKey >= hand.Way.size() || now.Own != hand.WayAt[hand.NextKey] ||
      now.Landed != hand.PlannedOn || now.OtherLanding != hand.OtherLandingThen) {
    return std::nullopt;
  }
  // The pieces may have fallen otherwise than planned: the key must still
  // fit, clear of the other piece, of where it falls next and of the other
  // slot's place of entry, and a drop must not stop on the other piece.
  const Step step = hand.Way[hand.NextKey];
  Board blocked = now.Landed | EntryPlaces(1 - slot);
  if (now.Other) {
    Placement next = *now.Other;
    ++next.Row;
    Put(blocked, *now.Other);
    if (InWell(next)) Put(blocked, next);
  }
  if (step == Step::Drop) {
    if (now.Other &&
        LandingRow(now.Landed | BlocksOf(*now.Other), now.Own) != LandingRow(now.Landed, now.Own)) {
      return std::nullopt;
    }
  } else if (step != Step::None && !Fits(blocked, After(now.Own, step))) {
    return std::nullopt;
  }
  return step;
}

bool Partner::Take(const platform::MachineInput& input) {
  if (passing_ || input.What != platform::MachineInput::Kind::Key ||
      input.From != platform::Hand::Both) {
    return Forward(input);
  }
  const KeyMeaning key = MeaningOfWord(input.Word);
  if (options_.Host || options_.Hands == PartnerHands::Both) {
    // Only in play: the title's key, the level or a name typed give nothing back.
    if (in_play_ && game::Steers(key.Action)) {
      if (options_.Host || key.Group == kNoGroup) {
        steers_ = {false, false};
      } else {
        steers_[key.Group] = false;
      }
    }
    return Forward(input);
  }
  // The player is the other hand.
  passing_ = true;
  machine_.Deliver(platform::MachineInput::Key(
      input.Word, input.Shift,
      options_.Hands == PartnerHands::Left ? platform::Hand::Right : platform::Hand::Left));
  passing_ = false;
  return false;
}

void RunKamrelWithPartner(platform::Platform& machine, const PartnerOptions& options) {
  Partner partner(machine, options);
  RunKamrel(machine);
}

}  // namespace kamrel::game::partner
