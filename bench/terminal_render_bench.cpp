// What the terminal renderer writes per frame for a recorded game-like
// sequence of pages, against drawing every page in full.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backends/terminal/terminal_renderer.h"

namespace kamrel::platform {
namespace {

// A page is 80 * 25 cells of two bytes, 4000 in all, row after row; the drawing code below takes
// these bounds as given.
constexpr int kCols = 80, kRows = 25;

using Page = std::vector<std::uint8_t>;

// Nothing checks the bounds, so callers must keep col below kCols and row below kRows: col 2, row
// 1 writes bytes 164 and 165.
void Put(Page& page, int col, int row, std::uint8_t ch, std::uint8_t attr) {
  page[(row * kCols + col) * 2] = ch;
  page[(row * kCols + col) * 2 + 1] = attr;
}

// Text that reaches the right edge is cut there, as Put would otherwise carry it on into the next
// row.
void Text(Page& page, int col, int row, const std::string& text, std::uint8_t attr) {
  for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) < kCols; ++i) {
    Put(page, col + static_cast<int>(i), row, static_cast<std::uint8_t>(text[i]), attr);
  }
}

// A game screen over time: a framed well with two falling pieces, rows that
// fill and vanish, a score that counts, a scrolling marquee, and now and
// then a help page over everything.
std::vector<Page> RecordedGame(int frames) {
  std::vector<Page> pages;
  Page base(kCols * kRows * 2);
  for (std::size_t i = 0; i < base.size(); i += 2) base[i] = ' ', base[i + 1] = 0x1F;
  for (int r = 0; r < 24; ++r) {
    Put(base, 29, r, 0xBA, 0x1E);
    Put(base, 50, r, 0xBA, 0x1E);
    for (int c = 30; c < 50; ++c) Put(base, c, r, ' ', 0x07);
  }
  for (int c = 29; c <= 50; ++c) Put(base, c, 24, 0xCD, 0x1E);
  Text(base, 2, 2, "Punkte", 0x1B);
  Text(base, 2, 4, "S-Grad", 0x1B);
  const std::string marquee = "   KAMREL  --  zwei Steine zugleich  --  viel Spass!   ";
  std::vector<int> filled(24, 0);
  std::uint32_t seed = 1;
  // The comma operator stores the new seed, then returns its upper 16 bits. With the seed starting
  // at 1, each call of RecordedGame yields the same pages.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 16; };
  for (int f = 0; f < frames; ++f) {
    Page page = base;
    // Frames 180 to 199 of every 200 show help. The continue also skips the row filling below, so
    // frame 199 adds nothing.
    if (f % 200 >= 180) {  // the help page
      for (int r = 3; r < 22; ++r) {
        for (int c = 10; c < 70; ++c) Put(page, c, r, ' ', 0x70);
        Text(page, 12, r, "Hilfe: W E R, I O P, Leertaste, F1 bis F10 ...", 0x70);
      }
      pages.push_back(page);
      continue;
    }
    for (int r = 0; r < 24; ++r) {
      for (int c = 0; c < filled[r]; ++c)
        Put(page, 30 + c, r, 0xDB, static_cast<std::uint8_t>(9 + c % 6));
    }
    for (int piece = 0; piece < 2; ++piece) {
      // Both pieces drop one row every second frame and wrap after row 19; the second runs 7 rows
      // ahead.
      const int row = (f / 2 + piece * 7) % 20;
      for (int i = 0; i < 4; ++i) {
        Put(page, 32 + piece * 10 + i * 2, row, 0xDB, static_cast<std::uint8_t>(0x0C + piece));
        Put(page, 33 + piece * 10 + i * 2, row, 0xDB, static_cast<std::uint8_t>(0x0C + piece));
      }
    }
    if (f % 20 == 19) {
      // Picks one of the rows 18 to 23. The change comes after this page's rows are drawn, so it
      // first shows on a later page.
      const int r = 23 - static_cast<int>(next() % 6);
      filled[r] = std::min(20, filled[r] + 4);
      // Five additions of 4 fill a row. Removing it and putting an empty one on top moves the rows
      // above down and keeps 24 entries.
      if (filled[r] == 20) filled.erase(filled.begin() + r), filled.insert(filled.begin(), 0);
    }
    Text(page, 10, 2, std::to_string(f * 13), 0x1E);
    Text(page, 10, 4, std::to_string(f / 100), 0x1E);
    for (int i = 0; i < 22; ++i) {
      Put(page, 54 + i, 15, static_cast<std::uint8_t>(marquee[(f / 3 + i) % marquee.size()]), 0x1A);
    }
    pages.push_back(page);
  }
  return pages;
}

ScreenFrame FrameOf(const Page& page) {
  ScreenFrame frame;
  frame.Cells = page;
  frame.Blink = false;
  frame.CursorStart = 0x20;
  return frame;
}

void RenderSequence(benchmark::State& state, bool full_repaint) {
  // Built before the timed loop, so only copying the page into a frame and rendering it are
  // measured.
  const std::vector<Page> pages = RecordedGame(1000);
  std::size_t bytes = 0, frames = 0;
  TerminalRenderer renderer({});
  for (auto _ : state) {
    const Page& page = pages[frames % pages.size()];
    // Invalidating before each frame is all that separates the two benchmarks.
    if (full_repaint) renderer.Invalidate();
    bytes += renderer.Render(FrameOf(page), true).size();
    ++frames;
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(frames));
}

void BM_DiffFrame(benchmark::State& state) { RenderSequence(state, false); }
void BM_FullRepaint(benchmark::State& state) { RenderSequence(state, true); }
BENCHMARK(BM_DiffFrame);
BENCHMARK(BM_FullRepaint);

// The wait loop presents the same page again and again.
void BM_UnchangedFrame(benchmark::State& state) {
  const std::vector<Page> pages = RecordedGame(1);
  TerminalRenderer renderer({});
  // The first paint happens outside the loop, so the timed calls all repeat a page already
  // rendered.
  renderer.Render(FrameOf(pages[0]), true);
  for (auto _ : state) benchmark::DoNotOptimize(renderer.Render(FrameOf(pages[0]), true).size());
}
BENCHMARK(BM_UnchangedFrame);

}  // namespace
}  // namespace kamrel::platform
