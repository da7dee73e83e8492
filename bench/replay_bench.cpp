// How long the recorded ten-minute game takes to replay headless: the
// whole program, every input at its recorded moment, on the virtual
// clock. The target is under 0.1 s.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "game/program.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/recording/recorded_game.h"
#include "platform/recording/replay_backend.h"

namespace {

using namespace kamrel;

void ReplayTenMinutes(benchmark::State& state) {
  std::ifstream in(KAMREL_RECORDINGS_DIR "/ten_minutes.kamrec", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  platform::ReplayDirectory directory;
  std::string error;
  if (bytes.empty() || !directory.Make({}, error)) {
    state.SkipWithError("no recording");
    return;
  }
  std::int64_t game_ms = 0;
  for (auto _ : state) {
    platform::RecordingReader reader;
    if (!reader.Open(bytes, game::RecordingScope(), error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    platform::HeadlessBackend outer;
    platform::ReplayBackend replay(reader, outer);
    platform::Platform machine(
        replay,
        platform::ReplayProcess(reader.Header(), {}, game::RecordingScope(), directory.Path()));
    try {
      game::RunKamrel(machine);
    } catch (const platform::ProgramEnded&) {
    }
    if (replay.Result() != platform::ReplayBackend::Outcome::Complete) {
      state.SkipWithError("the replay did not come out as recorded");
      return;
    }
    game_ms = outer.NowMs();
  }
  state.counters["game_minutes"] = static_cast<double>(game_ms) / 60'000.0;
}
BENCHMARK(ReplayTenMinutes)->Unit(benchmark::kMillisecond);

}  // namespace
