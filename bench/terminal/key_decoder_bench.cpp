// The key decoder on pastes of 4 MiB in reads of 4 KiB, as the terminal
// hands them over: plain text, cursor keys, and the junk of sequences that
// never end. Every kind costs time in proportion to its length.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/backends/terminal/key_decoder.h"

namespace kamrel::platform {
namespace {

constexpr std::size_t kPaste = 4 << 20;
constexpr std::size_t kRead = 4096;

void Decode(benchmark::State& state, const std::string& paste) {
  for (auto _ : state) {
    KeyDecoder decoder;
    std::size_t events = 0;
    for (std::size_t at = 0; at < paste.size(); at += kRead) {
      decoder.Feed(std::string_view(paste).substr(at, kRead), 0);
      while (decoder.Next(0)) ++events;
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * paste.size()));
}

std::string Repeated(const std::string& unit) {
  std::string text;
  while (text.size() < kPaste) text += unit;
  return text;
}

void BM_PlainText(benchmark::State& state) { Decode(state, Repeated("Kamrel spielen ")); }
void BM_CursorKeys(benchmark::State& state) { Decode(state, Repeated("\x1b[A\x1b[1;5D\x1bOP")); }
void BM_Ss3Digits(benchmark::State& state) { Decode(state, "\x1bO" + Repeated("1")); }
void BM_CsiDigits(benchmark::State& state) { Decode(state, "\x1b[" + Repeated("1")); }

BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CursorKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ss3Digits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsiDigits)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kamrel::platform
