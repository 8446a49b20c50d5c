// The inside view ("Einblick") beside the picture: what each hidden unit has
// learnt (its weights from the grid's cells), each output unit's weights
// from the hidden units, each pattern's answers, targets and error, and the
// summed error over the protocol epochs so far. Opt-in; without it nothing
// of the picture, the caption or the text changes. The training run hands
// over a copy of what the view needs: the display never reads the network.
#pragma once

#include <span>
#include <vector>

namespace display {

// The summed error of all patterns at one protocol epoch, as the patterns
// were presented during that epoch.
struct ErrorPoint {
  int epoch = 0;
  double error = 0;
};

// A snapshot of the network for the view. Units, cells and patterns count
// from 1, as the program counts them; index 0 of a unit's weights is its
// bias.
struct Insight {
  int gridWidth = 0, gridHeight = 0;  // the input cells: gridWidth * gridHeight
  int hidden = 0, outputs = 0, patterns = 0;
  // Hidden unit j's weight from input cell c (0: the bias).
  std::vector<float> hiddenWeights;  // [(j - 1) * (cells + 1) + c]
  // Output unit k's weight from hidden unit j (0: the bias).
  std::vector<float> outputWeights;  // [(k - 1) * (hidden + 1) + j]
  // What the network as it is now answers pattern p with output unit k, and
  // the pattern's target for it.
  std::vector<float> answers, targets;  // [(p - 1) * outputs + k - 1]
  // Each pattern's error, ½ Σ (target − answer)² over its outputs, and their
  // sum over all patterns.
  std::vector<double> errors;  // [p - 1]
  double totalError = 0;
  // The summed error at each protocol epoch so far, in order; valid until
  // the training run goes on.
  std::span<const ErrorPoint> curve;
  // How far training is: epoch `epoch` of 0..lastEpoch done (-1: none yet).
  int epoch = -1, lastEpoch = -1;

  int Cells() const { return gridWidth * gridHeight; }
  float HiddenWeight(int j, int c) const {
    return hiddenWeights[size_t((j - 1) * (Cells() + 1) + c)];
  }
  float OutputWeight(int k, int j) const {
    return outputWeights[size_t((k - 1) * (hidden + 1) + j)];
  }
  float Answer(int p, int k) const { return answers[size_t((p - 1) * outputs + k - 1)]; }
  float Target(int p, int k) const { return targets[size_t((p - 1) * outputs + k - 1)]; }
  double Error(int p) const { return errors[size_t(p - 1)]; }
};

// Whether the view is shown beside the picture (the command line's
// --einblick); before Start. Off at program start and after Reset.
void ShowInsight(bool on);
bool InsightShown();

// True when the view is shown and wants a fresh snapshot: the next Changed()
// or Flush() presents a frame, the view has drawn the last one told (a
// frame may come while the program sleeps), or it has not been told one
// since the picture was drawn whole. Cheap: asked after every epoch, right
// before Changed(), which takes the time it read.
bool InsightDue();
// The view as it is now; drawn with the next frame. The display keeps what
// it needs of it (the curve's points are copied).
void TellInsight(const Insight& insight);

}  // namespace display
