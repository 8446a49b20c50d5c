// The training run and the protocol plot.
#pragma once

#include <cstdint>

#include "net/net_state.h"

void TrainNetwork();

// When the training run's output appears; the arithmetic and the pixels are
// the same at any pace. slowMotionSeconds spreads the plot's visible columns
// (at most 640) evenly over that many seconds, 0 runs as fast as the
// arithmetic allows; bellPauseMs goes after the first and the second bell,
// so that a terminal that merges close bells rings three times.
struct TrainingPace {
  int slowMotionSeconds = 0;
  int bellPauseMs = 300;
};
void SetTrainingPace(const TrainingPace& pace);
void ProtocolEpoch(NetState& net, uint16_t& column);
int16_t PlotRow(int16_t p, float v);
