// One game of the computer partner on the headless machine, on the virtual
// clock: the whole program from its title, a level answered in the prompt,
// the partner on both hands, or a stand-in for a person (who drops each
// piece at once where it enters) on the left hand or on both, to the
// game's end or a time limit.
#pragma once

#include <cstdint>

#include "game/partner/partner.h"

namespace kamrel::bench {

struct SelfPlay {
  std::uint32_t Seed = 1;
  int Level = 0;
  int StandIns = 0;  // hands of a person's stand-in: none, the left, both
  std::int64_t LimitMs = 30 * 60'000;
  game::partner::Weights Weighting;
  game::partner::PartnerStats* Stats = nullptr;
};

struct SelfPlayResult {
  std::int64_t SurvivedMs = 0;  // from the first piece to the last change of the well
  bool Limited = false;         // still playing at the limit
  int Pieces = 0;
  int Rows = 0;
  game::partner::Board LastWell;  // as the end found it
};

SelfPlayResult PlaySelf(const SelfPlay& game);

}  // namespace kamrel::bench
