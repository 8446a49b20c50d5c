// What the page asks the program and tells it beside its keys (browser build
// only, reached as Module._Page...): the slow motion's seconds from its
// Zeitlupe control; where the open editor draws each cell, so that a tap
// there becomes the editor's own keys; the lesson as it stands (the
// dialogue's answers and every pattern), for a link that brings it back; and
// the keys that draw such a lesson's patterns. The page only ever types what
// these give back: the program stays the one that acts. Besides, the inside
// view ("Einblick") beside the plot: the network as it is now, and the
// protocol record as a table for a spreadsheet.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "console/console.h"
#include "net/bits.h"
#include "net/net_state.h"
#include "net/network.h"
#include "patterns/patterns.h"
#include "training/insight.h"
#include "training/slow_motion.h"

namespace {

// The keys last asked for, read one by one with PageKey.
std::string& Keys() {
  static std::string keys;
  return keys;
}

int Answer(std::string keys) {
  Keys() = std::move(keys);
  return int(Keys().size());
}

// The open editor, where it shows the editor itself (not the hint).
const EditorState* ShownEditor() {
  const EditorState* editor = OpenEditor();
  return editor != nullptr && !editor->hintShown ? editor : nullptr;
}

int Elements(EditorShape shape) {
  return shape.width * shape.height + shape.outputs;
}

// A cell or teacher value as the editor shows it.
bool IsSet(float value) {
  return std::trunc(value) == 1.0f;
}

// The patterns of a lesson to draw, pattern after pattern.
struct Drawing {
  EditorShape shape{0, 0, 0};
  int count = 0;
  std::array<bool, MaxPatterns * PatternRowLength> set{};
};
Drawing& TheDrawing() {
  static Drawing drawing;
  return drawing;
}

// The page's Zeitlupe control may change the seconds at any time, also while
// the slow motion waits for a column or is paused.
[[maybe_unused]] const bool lookingForRequests = [] {
  SlowMotion::LookForRequestsWhileWaiting(true);
  return true;
}();

// The page's inside view can be switched on at any time, also after
// training: the protocol epochs are always recorded.
[[maybe_unused]] const bool keepingProtocolRecord = [] {
  KeepProtocolRecord(true);
  return true;
}();

// Text made for the page, handed over as bytes: appended to the list
// Module.pageParts, which the page empties once it has taken them.
EM_JS(void, PageHandOver, (const char* bytes, size_t size),
      { (Module.pageParts = Module.pageParts || []).push(HEAPU8.slice(bytes, bytes + size)); });

// What one hand-over holds at most.
constexpr size_t HandOverPart = size_t(1) << 20;

void HandOver(std::string_view text) {
  for (size_t at = 0; at < text.size(); at += HandOverPart) {
    const std::string_view part = text.substr(at, HandOverPart);
    PageHandOver(part.data(), part.size());
  }
}

// The most points of the error curve the view draws: its width in pixels.
constexpr size_t MaxCurvePoints = 640;

// The curve as the view draws it: all of a short one; of a longer one its
// first and last points and, of each of equal runs in between, the lowest
// and the highest point in epoch order, so that no peak or dip is lost.
void Decimate(std::span<const display::ErrorPoint> curve, std::vector<display::ErrorPoint>& out) {
  out.clear();
  const size_t n = curve.size();
  if (n <= MaxCurvePoints) {
    out.assign(curve.begin(), curve.end());
    return;
  }
  const size_t runs = (MaxCurvePoints - 2) / 2;
  const size_t inner = n - 2;  // the points 1..n-2, more than 2 per run
  out.push_back(curve.front());
  for (size_t r = 0; r < runs; ++r) {
    const size_t from = 1 + r * inner / runs, to = 1 + (r + 1) * inner / runs;
    size_t low = from, high = from;
    for (size_t i = from + 1; i < to; ++i) {
      if (curve[i].error < curve[low].error) low = i;
      if (curve[i].error > curve[high].error) high = i;
    }
    out.push_back(curve[std::min(low, high)]);
    if (low != high) out.push_back(curve[std::max(low, high)]);
  }
  out.push_back(curve.back());
}

}  // namespace

extern "C" {

// The slow motion's seconds from the current column on, 0 for none;
// anything else is no Zeitlupe setting and changes nothing.
EMSCRIPTEN_KEEPALIVE void PageSetSlowMotion(int seconds) {
  if (seconds >= 0 && seconds <= MaxSlowMotionSeconds) SlowMotion::Request(seconds);
}

// The speeds the steering keys go between, as powers of two of the pace.
EMSCRIPTEN_KEEPALIVE int PageSlowestSpeed() {
  return SlowMotion::SlowestExponent;
}
EMSCRIPTEN_KEEPALIVE int PageFastestSpeed() {
  return SlowMotion::FastestExponent;
}

// 1 while an editor is open and shown.
EMSCRIPTEN_KEEPALIVE int PageEditorOpen() {
  return ShownEditor() != nullptr ? 1 : 0;
}

// The element (1..) drawn at screen row `row`, column `column` (from 0), 0
// for none or while no editor is shown.
EMSCRIPTEN_KEEPALIVE int PageEditorElementAt(int row, int column) {
  if (ShownEditor() == nullptr) return 0;
  const EditorShape shape = CurrentEditorShape();
  const std::optional<EditorCursor> at = CursorAtScreenCell(row, column, shape);
  return at ? ElementAt(*at, shape) : 0;
}

// 1 when `element` of the pattern shown is set, 0 when not, -1 for no such
// element.
EMSCRIPTEN_KEEPALIVE int PageEditorElementSet(int element) {
  const EditorState* editor = ShownEditor();
  if (editor == nullptr || element < 1 || element > Elements(CurrentEditorShape())) return -1;
  return IsSet(editor->table[editor->current][element]) ? 1 : 0;
}

// The keys that move the editor's cursor to `element`: how many (PageKey),
// -1 for no such element.
EMSCRIPTEN_KEEPALIVE int PageEditorKeysTo(int element) {
  const EditorState* editor = ShownEditor();
  const EditorShape shape = CurrentEditorShape();
  if (editor == nullptr || element < 1 || element > Elements(shape)) return -1;
  return Answer(KeysToCursor(editor->cursor, CursorOfElement(element, shape), shape));
}

// The dialogue's integer answers as the program holds them, in the order
// asked: patterns, X, Y, outputs, hidden units, epochs, protocol interval.
EMSCRIPTEN_KEEPALIVE int PageLessonAnswer(int i) {
  const int16_t answers[] = {netConfig.patternCount,    netConfig.gridWidth,   netConfig.gridHeight,
                             netConfig.outputCount,     netConfig.hiddenCount, netConfig.epochCount,
                             netConfig.protocolInterval};
  return i >= 0 && i < int(std::size(answers)) ? answers[i] : 0;
}

// The learning rate as the answer that gives it back exactly: how many
// characters (PageKey).
EMSCRIPTEN_KEEPALIVE int PageLessonRate() {
  return Answer(RealAnswer(netConfig.learningRate));
}

// 1 when element `element` of pattern `pattern` is set, as the editor shows
// it; -1 for no such element.
EMSCRIPTEN_KEEPALIVE int PageLessonElement(int pattern, int element) {
  if (pattern < 1 || pattern > netConfig.patternCount || pattern > MaxPatterns) return -1;
  if (element < 1 || element > Elements(CurrentEditorShape()) || element > PatternRowLength) {
    return -1;
  }
  return IsSet(patterns[pattern][element]) ? 1 : 0;
}

// A lesson's patterns to draw: `count` patterns of this shape, all empty
// until PageDrawSet; 0 for a shape or count the dialogue does not allow.
EMSCRIPTEN_KEEPALIVE int PageDrawBegin(int width, int height, int outputs, int count) {
  Drawing& drawing = TheDrawing();
  drawing = Drawing{};
  if (width < 1 || width > MaxGridSide || height < 1 || height > MaxGridSide || outputs < 1 ||
      outputs > MaxOutputs || count < 1 || count > MaxPatterns) {
    return 0;
  }
  drawing.shape = {int16_t(width), int16_t(height), int16_t(outputs)};
  drawing.count = count;
  return 1;
}

// Sets element `element` (1..) of pattern `pattern` (1..) of the drawing.
EMSCRIPTEN_KEEPALIVE void PageDrawSet(int pattern, int element) {
  Drawing& drawing = TheDrawing();
  const int elements = Elements(drawing.shape);
  if (pattern < 1 || pattern > drawing.count || element < 1 || element > elements) return;
  drawing.set[size_t((pattern - 1) * elements + element - 1)] = true;
}

// The keys that draw it in an editor just opened: how many (PageKey).
EMSCRIPTEN_KEEPALIVE int PageDrawKeys() {
  const Drawing& drawing = TheDrawing();
  const size_t used = size_t(drawing.count * Elements(drawing.shape));
  return Answer(DrawingKeys(drawing.shape, drawing.count, std::span(drawing.set.data(), used)));
}

// Key or character `i` of those last asked for; -1 past the end.
EMSCRIPTEN_KEEPALIVE int PageKey(int i) {
  return i >= 0 && i < int(Keys().size()) ? uint8_t(Keys()[size_t(i)]) : -1;
}

// The page offers the same slow motion as --zeitlupe: it reads the seconds
// without a number and the most it takes before the first run.
EMSCRIPTEN_KEEPALIVE int PageDefaultSlowMotionSeconds() {
  return DefaultSlowMotionSeconds;
}
EMSCRIPTEN_KEEPALIVE int PageMaxSlowMotionSeconds() {
  return MaxSlowMotionSeconds;
}

// The page names the result beside its plot at the wait after training:
// what the trained network answers pattern p with output unit k, worked out
// on a copy of it so that the run goes on from its own state, and the
// target. NaN for a pattern or unit that is not there.
EMSCRIPTEN_KEEPALIVE float PageAnswer(int p, int k) {
  if (p < 1 || p > netConfig.patternCount || k < 1 || k > netConfig.outputCount) return NAN;
  static NetState copy;
  copy = netState;
  PresentPattern(copy, patterns, static_cast<int16_t>(p));
  return copy.outputAct[k];
}
EMSCRIPTEN_KEEPALIVE float PageTarget(int p, int k) {
  if (p < 1 || p > netConfig.patternCount || k < 1 || k > netConfig.outputCount) return NAN;
  return patterns[p][netConfig.inputCount + k];
}

// The inside view's version: a checksum of the weights in use and of the
// protocol epochs recorded, which changes whenever the network has learnt
// more, so that the page asks for the snapshot only then.
EMSCRIPTEN_KEEPALIVE int PageInsightVersion() {
  uint32_t hash = 2166136261u;  // FNV-1a, a 32-bit word at a time
  const auto mix = [&hash](uint32_t word) { hash = (hash ^ word) * 16777619u; };
  mix(uint32_t(RecordedProtocolEpochs()));
  const int inputs = std::clamp(int(netConfig.inputCount), 0, MaxInputs);
  const int hidden = std::clamp(int(netConfig.hiddenCount), 0, MaxHidden);
  const int outputs = std::clamp(int(netConfig.outputCount), 0, MaxOutputs);
  for (int i = 0; i <= inputs; ++i) {
    for (int j = 1; j <= hidden; ++j) mix(BitCast<uint32_t>(netState.weightInHid[i][j]));
  }
  for (int j = 0; j <= hidden; ++j) {
    for (int k = 1; k <= outputs; ++k) mix(BitCast<uint32_t>(netState.weightHidOut[j][k]));
  }
  return int(hash & 0x7fffffffu);
}

// The network as it is now, as JSON handed over in one part (at most a few
// dozen KB: the largest network's weights and answers, 640 points of the
// curve); returns its length. Worked out on a copy: the run goes on from
// the network's own state. `epoch`: the last epoch trained, as the canvas
// tells it (PageEpochTrained; -1: none yet, as is anything outside -1..the
// last epoch). Its fields: version, epoch, lastEpoch, gridWidth, gridHeight,
// hidden, outputs, patterns, protocolEpochs (the curve's points before it
// was thinned out), and the arrays and total of display::Insight, the
// curve as curveEpochs and curveErrors.
EMSCRIPTEN_KEEPALIVE int PageInsight(int epoch) {
  if (epoch < -1 || epoch > netConfig.epochCount) epoch = -1;
  const display::Insight& insight = InsightNow(epoch, netConfig.epochCount);
  std::vector<display::ErrorPoint> curve;
  Decimate(insight.curve, curve);
  // The view's version in front of the snapshot's own fields.
  std::string json = InsightJson(insight, curve);
  json.insert(1, "\"version\":" + std::to_string(PageInsightVersion()) + ',');
  HandOver(json);
  return int(json.size());
}

// The hidden units' bars after a send in the editor, with the page's view
// on; off with it off.
EMSCRIPTEN_KEEPALIVE void PageShowHiddenActivations(int on) {
  ShowHiddenActivations(on != 0);
}

// The protocol record as a table for a spreadsheet (ProtocolCsv), handed
// over in parts of at most 1 MiB; returns its length. Its longest, for the
// largest network over 32768 protocol epochs, is some 50 MB.
EMSCRIPTEN_KEEPALIVE int PageProtocolCsv() {
  // Made part by part, so that the whole table is never in the heap at once.
  size_t line = 0, length = 0;
  for (std::string part; !(part = ProtocolCsvPart(line, HandOverPart)).empty();) {
    HandOver(part);
    length += part.size();
  }
  return int(length);
}

}  // extern "C"
