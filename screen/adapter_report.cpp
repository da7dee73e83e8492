#include "screen/adapter_report.h"

#include "base/cp437.h"
#include "screen/formatting.h"

namespace kamrel::screen {

using namespace kamrel::literals;

namespace {
constexpr std::int32_t kTimingBufferBytes = 10000;
}

bool AdapterReportAsked(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments.front() == "/ShowAdapter";
}

AdapterReport::AdapterReport(platform::Platform& machine, const ScreenInfo& info,
                             const DisplayState& display, TextScreen& text)
    : machine_(machine), info_(info), display_(display), text_(text) {}

void AdapterReport::DetectCpu() {
  if (machine_.Heap().MaxAvail() < kTimingBufferBytes) return;
  CpuType = 3;
  BusWidthCode = 2;
}

// The runtime's console output: at the cursor, line feeds move down and
// the window scrolls at its bottom.
void AdapterReport::WriteLine(std::string_view text) {
  std::uint8_t col = 0;
  std::uint8_t row = 0;
  machine_.GetCursorPos(col, row);
  for (char c : text) {
    if (col >= info_.ScreenCols) break;
    std::uint8_t* cell = info_.Cell(col++, row);
    cell[0] = static_cast<std::uint8_t>(c);
    cell[1] = info_.CurAttr;
  }
  if (row + 1 < info_.ScreenRows) {
    ++row;
  } else {
    text_.DeleteLines(1, 1);
  }
  machine_.SetCursorPos(0, row);
}

void AdapterReport::ShowWhenAsked() {
  if (!AdapterReportAsked(machine_.Arguments())) return;
  text_.SetWindow(1, 1, info_.ScreenCols, info_.ScreenRows);
  text_.ClearWindow();
  const auto item = [this](std::string_view label, std::string_view value,
                           std::string_view tail = {}) {
    String255 line(label);
    line.Append(value).Append(tail);
    WriteLine(line);
  };
  const auto truth = [](bool b) { return b ? "TRUE"_cp : "FALSE"_cp; };
  String255 size = WordStr(info_.ScreenCols);
  size.Append(" x "_cp).Append(WordStr(info_.ScreenRows));
  WriteLine({});
  item("  BS-Adapter: "_cp, kAdapterNames[static_cast<int>(display_.Adapter)]);
  item("    BS-Seite: "_cp, WordStr(info_.VideoPage));
  item("  BS-Segment: "_cp, HexWord(info_.VideoSegment), "H"_cp);
  item("    BS-Größe: "_cp, size, " Zeichen"_cp);
  item(" Video-Modus: "_cp, WordStr(display_.VideoMode));
  item("       Farbe: "_cp, truth(display_.ColourMode));
  item("Blink-Switch: "_cp, display_.BlinkHard ? "Hard"_cp : "Soft"_cp);
  item("   CheckSnow: "_cp, truth(machine_.CheckSnow));
  item("         CPU: "_cp, kCpuNames[CpuType]);
  item("    Datenbus: "_cp, WordStr(static_cast<std::uint16_t>(8u << BusWidthCode)), " Bits"_cp);
  WriteLine({});
  machine_.Halt(0);
}

}  // namespace kamrel::screen
