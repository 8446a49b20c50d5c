// The network's answer line: presents the shown pattern and writes one mark
// per output unit below the editor's drawing; beside it, where asked for,
// the hidden units' activations as bars.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "net/network.h"
#include "patterns/patterns.h"
#include "term/device.h"

void ShowResponse(NetState& net, const PatternTable& table, const int16_t& current) {
  PresentPattern(net, table, current);
  WriteLineEnd();
  WriteText("Netz: ");
  // On means strictly above 0.5; NaN compares false and shows as off.
  for (int16_t k = 1; k <= netConfig.outputCount; ++k) {
    WriteChar(net.outputAct[k] > 0.5f ? uint8_t{254} : uint8_t{'_'});
  }
}

namespace {

bool hiddenShown = false;

constexpr uint8_t FullBlock = 219;  // █
constexpr uint8_t HalfBlock = 221;  // ▌, the left half

// The bars stand right of everything the editor draws from row 4 on: the
// number row reaches column 25 with its blanks ("Muster-Nr.: 10" and
// eleven), the frame 10 columns, the teacher and answer rows 16.
constexpr int BarsColumn = 26;
constexpr int HeadingRow = 4;
constexpr int MostCells = 20;
constexpr int FewestCellsSideBySide = 10;  // a second column of bars only with bars this long
constexpr int Gap = 2;                     // blanks between two columns of bars

// The heading over the bars, at most `room` characters: the pattern sent
// and, where units are left out, which are shown; shorter forms without
// them where it does not fit with the widest pattern number.
std::string Heading(int pattern, int shown, int units, int room) {
  const auto full = [&](int p) {
    std::string heading = "Hidden-Units";
    if (shown < units) heading += " 1-" + std::to_string(shown) + " von " + std::to_string(units);
    return heading + " (Muster " + std::to_string(p) + "):";
  };
  if (int(full(MaxPatterns).size()) <= room) return full(pattern);
  return room >= 13 ? "Hidden-Units:" : "Hidden:";
}

// An activation as the bars show it: 0..1, with NaN left as it is.
float Shown(float activation) {
  if (std::isnan(activation)) return activation;
  return activation > 0.0f ? std::min(activation, 1.0f) : 0.0f;  // also no -0
}

}  // namespace

void ShowHiddenActivations(bool on) {
  hiddenShown = on;
}
bool HiddenActivationsShown() {
  return hiddenShown;
}

HiddenBarsLayout LayOutHiddenBars(int units, int windowColumns, int windowRows) {
  units = std::clamp(units, 0, MaxHidden);
  // The window's last column stays free: no row ends in the last cell,
  // where a terminal may wrap.
  const int room = windowColumns - BarsColumn;
  const int rows = windowRows - HeadingRow;
  if (units < 1 || rows < 1 || room < HiddenUnitWidth(1)) return {};
  HiddenBarsLayout layout{.column = BarsColumn, .headingRow = HeadingRow};
  layout.perColumn = std::min(rows, units);
  const int wanted = (units + rows - 1) / rows;
  const int fitting = (room + Gap) / (HiddenUnitWidth(FewestCellsSideBySide) + Gap);
  layout.columns = std::clamp(fitting, 1, wanted);
  layout.cells = std::min(
      MostCells, (room - (layout.columns - 1) * Gap) / layout.columns - HiddenUnitWidth(0));
  layout.stride = HiddenUnitWidth(layout.cells) + Gap;
  layout.shown = std::min(units, layout.columns * layout.perColumn);
  // As wide as the widest pattern number makes it, so that a later heading
  // covers an earlier one.
  layout.headingWidth = int(Heading(MaxPatterns, layout.shown, units, room).size());
  return layout;
}

std::string HiddenBar(float activation, int cells) {
  std::string bar(size_t(std::max(cells, 0)), ' ');
  const float shown = Shown(activation);
  if (std::isnan(shown)) return bar;
  const long halves = std::lround(double(shown) * 2.0 * double(bar.size()));
  const size_t full = size_t(halves / 2);
  std::fill_n(bar.begin(), full, char(FullBlock));
  if (halves % 2 != 0) bar[full] = char(HalfBlock);
  return bar;
}

std::string HiddenValue(float activation) {
  const float shown = Shown(activation);
  if (std::isnan(shown)) return " NaN";
  char text[16] = {};
  std::snprintf(text, sizeof text, "%4.2f", double(shown));
  // A decimal comma, as the inside view beside the plot writes its numbers.
  for (char& c : text) c = c == '.' ? ',' : c;
  return text;
}

void ShowHiddenBars(const NetState& net, int16_t pattern) {
  const int units = netConfig.hiddenCount;
  const term::WindowSize size = term::GetWindowSize();
  const HiddenBarsLayout layout = LayOutHiddenBars(units, size.columns, size.rows);
  if (layout.shown == 0) return;
  // The form the layout made room for: it fits its own width.
  std::string heading = Heading(pattern, layout.shown, units, layout.headingWidth);
  heading.resize(size_t(layout.headingWidth), ' ');
  MoveCursor(int16_t(layout.headingRow), int16_t(layout.column));
  UseMagenta();
  WriteText(heading);
  for (int j = 1; j <= layout.shown; ++j) {
    const int row = layout.headingRow + 1 + (j - 1) % layout.perColumn;
    const int column = layout.column + (j - 1) / layout.perColumn * layout.stride;
    MoveCursor(int16_t(row), int16_t(column));
    UseMagenta();
    char label[16];
    std::snprintf(label, sizeof label, "H%2d ", j);
    WriteText(label);
    UseYellow();
    WriteText(HiddenBar(net.hiddenAct[j], layout.cells));
    UseMagenta();
    WriteChar(' ');
    WriteText(HiddenValue(net.hiddenAct[j]));
  }
}
