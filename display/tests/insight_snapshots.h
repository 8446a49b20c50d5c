// Snapshots for the inside view's tests: a small one with known weights and
// the largest network the dialogue allows.
#pragma once

#include <vector>

#include "display/insight.h"

namespace testing_display {

using display::ErrorPoint;
using display::Insight;

// Two patterns on a 2 x 2 grid, two hidden and two output units, five
// protocol epochs. The largest hidden weight is 3.0 and the largest output
// weight 4.0: both scales step from 2.0 down.
struct Small {
  std::vector<ErrorPoint> curve{{0, 1.0}, {1, 0.5}, {2, 0.1}, {3, 0.05}, {4, 0.01}};
  Insight in;
  Small() {
    in.gridWidth = 2;
    in.gridHeight = 2;
    in.hidden = 2;
    in.outputs = 2;
    in.patterns = 2;
    // Bias, then the cells row by row.
    in.hiddenWeights = {-0.05f, 2.5f, -1.2f, 0.6f, 0.1f, 1.25f, 0.3f, -0.26f, 0.0f, -3.0f};
    in.outputWeights = {0.5f, 1.5f, -0.2f, -1.0f, -4.0f, 0.7f};
    in.answers = {0.93f, 0.04f, 0.1f, 0.876f};
    in.targets = {1, 0, 0, 1};
    in.errors = {0.0031, 0.012688};
    in.totalError = 0.015788;
    in.curve = curve;
    in.epoch = 4;
    in.lastEpoch = 4;
  }
  Small(const Small&) = delete;  // its snapshot's curve is its own
};

// The largest network: 8 x 8 grid, 20 hidden, 10 output units, 10 patterns,
// 600 protocol epochs, every weight and value different.
struct Largest {
  std::vector<ErrorPoint> curve;
  Insight in;
  Largest() {
    in.gridWidth = in.gridHeight = 8;
    in.hidden = 20;
    in.outputs = in.patterns = 10;
    for (int i = 0; i < 20 * 65; ++i) in.hiddenWeights.push_back(float((i * 37 % 101 - 50) / 9.0));
    for (int i = 0; i < 10 * 21; ++i) in.outputWeights.push_back(float((i * 13 % 29 - 14) / 3.0));
    for (int i = 0; i < 100; ++i) {
      in.answers.push_back(float(i % 7) / 7);
      in.targets.push_back(i % 11 == 0 ? 1.0f : 0.0f);
    }
    for (int p = 0; p < 10; ++p) in.errors.push_back(0.1 * p);
    in.totalError = 4.5;
    for (int e = 0; e < 600; ++e) curve.push_back({e, 5.0 / (1 + e)});
    in.curve = curve;
    in.epoch = 599;
    in.lastEpoch = 1000;
  }
  Largest(const Largest&) = delete;
};

}  // namespace testing_display
