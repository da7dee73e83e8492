/*
 * Plays one whole game on the virtual clock and times it by reading the screen, not by asking the
 * game. The keys for the title and the level prompt are booked on the backend before the program
 * runs. Beside them a watcher is booked that reads video memory every 250 ms, keeps the latest
 * counts and well, and halts the machine at the game's end or the limit. Its result is taken once
 * the program has returned.
 */
#include "bench/partner/self_play.h"

#include <string>

#include "base/key_codes.h"
#include "game/partner/page_reading.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/machine/run_program.h"
#include "platform/recording/recorded_game.h"

namespace kamrel::bench {

namespace {

// How often the referee looks, and how long a well that stands still means
// the game is over (its tune plays).
constexpr std::int64_t kLookEveryMs = 250;
constexpr std::int64_t kOverAfterMs = 3'000;

class Referee {
 public:
  Referee(platform::HeadlessBackend& backend, std::int64_t limit_ms)
      : backend_(backend), limit_ms_(limit_ms) {}

  void Look(platform::Platform& machine) {
    const std::int64_t now = backend_.NowMs();
    const game::partner::PageView view = game::partner::ReadPage(
        {machine.VideoMemory(), machine.VideoBytes()}, machine.ScreenCols(), machine.ScreenRows());
    if (view.InPlay && view.Total > 0) {
      if (start_ms_ < 0) start_ms_ = now;
      // Must come before the new values overwrite the old: a changed well or a new piece count
      // restarts the wait of 3 s.
      if (view.Blocks != last_ || view.Total != Result.Pieces) last_change_ms_ = now;
      last_ = view.Blocks;
      Result.LastWell = view.Blocks;
      Result.Pieces = view.Total;
      Result.Rows = view.RowsRemoved;
    }
    // Without a first piece there is no start, so a page that is not in play yet cannot pass for a
    // game that is over.
    if (start_ms_ >= 0) {
      if (now - start_ms_ >= limit_ms_) {
        Result.Limited = true;
        Result.SurvivedMs = limit_ms_;
        machine.Halt(0);
      }
      // The time ends at the last change, not at this look: first piece seen at 1,000 ms, last
      // change at 61,000, and the look at 64,000 reports 60,000 ms.
      if (!view.InPlay || now - last_change_ms_ >= kOverAfterMs) {
        Result.SurvivedMs = last_change_ms_ - start_ms_;
        machine.Halt(0);
      }
    }
    backend_.At(now + kLookEveryMs, [this](platform::Platform& m) { Look(m); });
  }

  SelfPlayResult Result;

 private:
  platform::HeadlessBackend& backend_;
  std::int64_t limit_ms_;
  std::int64_t start_ms_ = -1;
  std::int64_t last_change_ms_ = 0;
  game::partner::Board last_;
};

}  // namespace

SelfPlayResult PlaySelf(const SelfPlay& game) {
  platform::HeadlessBackend::Options options;
  options.SpeakerAudible = false;
  platform::HeadlessBackend backend(options);
  // The title's key, the level and Enter in its prompt.
  backend.Char(100, ' ');
  // A single key answers the prompt, so the level must lie in 0 to 9: level 5 types '5'.
  backend.Char(400, static_cast<std::uint8_t>('0' + game.Level));
  backend.Char(450, keys::kEnter);
  Referee referee(backend, game.LimitMs);
  backend.At(500, [&referee](platform::Platform& m) { referee.Look(m); });

  platform::ReplayDirectory directory;
  std::string error;
  directory.Make({}, error);
  platform::ProcessContext process;
  process.WorkingDirectory = directory.Path();
  process.DataDirectories = {KAMREL_DATA_DIR};
  process.RandomSeed = game.Seed;
  platform::Platform machine(backend, process);

  game::partner::PartnerOptions partner;
  partner.Hands = game::partner::PartnerHands::Both;
  for (int hand = 0; hand < game.StandIns; ++hand) {
    partner.Styles[hand] = game::partner::Style::DropAtOnce;
  }
  partner.Weighting = game.Weighting;
  partner.Stats = game.Stats;
  platform::RunProgram(machine, [&partner](platform::Platform& m) {
    game::partner::RunKamrelWithPartner(m, partner);
  });
  return referee.Result;
}

}  // namespace kamrel::bench
