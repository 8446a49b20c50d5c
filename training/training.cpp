// The training run: on-line back-propagation over all patterns, epoch after
// epoch, with a protocol epoch every protocolInterval epochs that plots each
// output unit's answer and teacher value; then three bells and a wait.
#include "training/training.h"

#include <algorithm>
#include <cstdlib>

#include "console/console.h"
#include "display/display.h"
#include "net/network.h"
#include "term/device.h"
#include "training/graphics_surface.h"
#include "training/insight.h"
#include "training/slow_motion.h"

int16_t PlotRow(int16_t p, float v) {
  // Pattern p owns a horizontal strip; value 0 lies on its lower edge, value 1
  // on its upper edge. Worked in double from single-precision constants,
  // narrowed to float once, then truncated toward zero.
  const Working a = Working{470.0f} / netConfig.patternCount;
  const Working b = a * p;
  const Working c = (Working{460.0f} * v) / netConfig.patternCount;
  const Working d = b - c;
  const float row = static_cast<float>(d);
  return static_cast<int16_t>(row);
}

namespace {
// The epoch a protocol epoch records its answers for.
int16_t protocolEpoch = 0;
}  // namespace

void ProtocolEpoch(NetState& net, uint16_t& column) {
  const bool record = KeepingProtocolRecord();
  const int16_t lastPattern = netConfig.patternCount;
  const int16_t lastUnit = netConfig.outputCount;
  const int16_t teacherBase = netConfig.inputCount;
  // x as the 16-bit value Plot takes. Plot clips every column from 640 on, so
  // there the epoch only trains.
  const auto x = static_cast<int16_t>(column);
  const bool visible = column < ScreenWidth;
  // p: pattern presented and learned; k: output unit plotted for it.
  for (int16_t p = 1; p <= lastPattern; ++p) {
    TrainPattern(net, patterns, p);
    if (record) RecordProtocolPattern(net);
    if (!visible) continue;
    for (int16_t k = 1; k <= lastUnit; ++k) {
      Plot(x, PlotRow(p, net.outputAct[k]), k);
      Plot(x, PlotRow(p, patterns[p][teacherBase + k]), k);
    }
  }
  if (record) EndProtocolEpoch(protocolEpoch);
  ++column;
}

namespace {

// currentPattern is the pattern counter here, and keeps the last pattern's
// number afterwards.
void PlainEpoch() {
  const int16_t lastPattern = netConfig.patternCount;
  if (lastPattern < 1) return;
  currentPattern = 1;
  for (;;) {
    TrainPattern(netState, patterns, currentPattern);
    if (currentPattern == lastPattern) break;
    ++currentPattern;
  }
}

TrainingPace pace;

// Sleeps ms, showing the picture meanwhile; keys typed wait in the queue.
void PauseFor(int ms) {
  const int64_t until = term::NowMs() + ms;
  while (display::WaitUntil(until).what != term::Happened::Deadline) {
  }
}

// The columns the run will draw on the screen: one per protocol epoch, up
// to the screen's width.
int VisibleColumns(int16_t lastEpoch, int16_t interval) {
  if (lastEpoch < 0 || interval == 0) return 0;
  const int protocolEpochs = lastEpoch / std::abs(static_cast<int>(interval)) + 1;
  return std::min(protocolEpochs, ScreenWidth);
}

bool IsProtocolEpoch(int16_t e, int16_t interval) {
  // In int, so that an interval of -32768 divides without trouble; e is never
  // negative, so a negative interval acts like its absolute value.
  return interval != 0 && static_cast<int>(e) % static_cast<int>(interval) == 0;
}

}  // namespace

void SetTrainingPace(const TrainingPace& chosen) {
  pace = chosen;
}

void TrainNetwork() {
  display::Describe(netConfig.patternCount, netConfig.outputCount);
  const int16_t lastEpoch = netConfig.epochCount;
  const int16_t interval = netConfig.protocolInterval;
  // Keys steer the slow motion where a person at the terminal types them.
  SlowMotion slowMotion(pace.slowMotionSeconds, VisibleColumns(lastEpoch, interval),
                        term::Facts().inputIsTerminal);
  BeginProtocolRecord();
  EnterGraphics();
  slowMotion.Begin();
  protocolColumn = 0;
  // The inside view, where it is shown, from the untrained network on.
  int done = -1;
  const auto tellInsight = [&] { display::TellInsight(InsightNow(done, lastEpoch)); };
  if (display::InsightShown()) tellInsight();
  if (lastEpoch >= 0) {
    // e: the epoch number, 0..lastEpoch inclusive; the test before the
    // increment keeps it from overflowing when lastEpoch is 32767.
    int16_t e = 0;
    for (;;) {
      if (IsProtocolEpoch(e, interval)) {
        slowMotion.BeforeColumn(protocolColumn);
        protocolEpoch = e;
        ProtocolEpoch(netState, protocolColumn);
      } else {
        PlainEpoch();
      }
      display::Progress(e, lastEpoch);
      done = e;
      if (display::InsightDue()) tellInsight();
      display::Changed();
      if (e == lastEpoch) break;
      ++e;
    }
  }
  slowMotion.Finish();
  if (display::InsightShown()) tellInsight();
  display::Flush();
  for (int16_t bell = 1; bell <= 3; ++bell) {
    if (bell > 1) PauseFor(pace.bellPauseMs);
    WriteChar(7);
  }
  display::ShowWaitLine("Training beendet; weiter mit Enter.");
  ReadInteger();  // the answer is discarded
}
