/*
 * Takes one pattern through a forward pass, then changes the weights in place, output layer first.
 * Layer sizes and learning rate come from the global netConfig. Activations and weights are stored
 * as float and deltas as double, so the order and rounding of each operation decide the final
 * bits.
 */
#include "bench/naive_rule.h"

#include <cmath>
#include <cstdint>

#include "net/exp_kernel.h"

namespace {

// Exp's one algorithm with the processor's fused multiply-add, inlined.
struct HardwareFma {
  double operator()(double a, double b, double c) const { return std::fma(a, b, c); }
};

float Activation(float sum) {
  return static_cast<float>(
      1.0 / (expkernel::Exp<expkernel::ScalarOps<HardwareFma>>(-static_cast<double>(sum)) + 1.0));
}

}  // namespace

void NaiveTrainPattern(NetState& net, const PatternTable& table, int16_t p) {
  const int inputs = netConfig.inputCount;
  const int hidden = netConfig.hiddenCount;
  const int outputs = netConfig.outputCount;
  const double rate = netConfig.learningRate;

  for (int c = 1; c <= inputs; ++c) net.inputAct[c] = table[p][c];
  // Teacher values follow the inputs in the same row: with 64 inputs, output 1 reads column 65.
  for (int k = 1; k <= outputs; ++k) net.teacherOut[k] = table[p][inputs + k];
  for (int j = 1; j <= hidden; ++j) {
    float sum = 0.0f;
    // Index 0 is the bias: no loop here sets inputAct[0] or hiddenAct[0], so the caller must have
    // done so.
    for (int i = 0; i <= inputs; ++i) sum = std::fma(net.inputAct[i], net.weightInHid[i][j], sum);
    net.hiddenAct[j] = Activation(sum);
  }
  for (int k = 1; k <= outputs; ++k) {
    float sum = 0.0f;
    for (int j = 0; j <= hidden; ++j) sum = std::fma(net.hiddenAct[j], net.weightHidOut[j][k], sum);
    net.outputAct[k] = Activation(sum);
  }

  double outputDelta[MaxOutputs + 1];
  for (int k = 1; k <= outputs; ++k) {
    const double o = net.outputAct[k];
    // Sigmoid slope times error: o = 0.5 with teacher 1 gives 0.25 * 0.5 = 0.125.
    outputDelta[k] = ((1.0 - o) * o) * (net.teacherOut[k] - o);
  }
  for (int j = 0; j <= hidden; ++j) {
    const double h = net.hiddenAct[j];
    for (int k = 1; k <= outputs; ++k) {
      net.weightHidOut[j][k] = static_cast<float>((outputDelta[k] * rate) * h +
                                                  static_cast<double>(net.weightHidOut[j][k]));
    }
  }
  double hiddenDelta[MaxHidden + 1];
  for (int j = 1; j <= hidden; ++j) {
    float sum = 0.0f;
    for (int k = 1; k <= outputs; ++k) {
      // Uses the output weights just updated above, so swapping the two steps changes the result;
      // each partial sum is rounded to float.
      sum = static_cast<float>(std::fma(outputDelta[k], static_cast<double>(net.weightHidOut[j][k]),
                                        static_cast<double>(sum)));
    }
    const double h = net.hiddenAct[j];
    hiddenDelta[j] = ((1.0 - h) * h) * sum;
  }
  for (int i = 0; i <= inputs; ++i) {
    const double a = net.inputAct[i];
    for (int j = 1; j <= hidden; ++j) {
      net.weightInHid[i][j] = static_cast<float>((hiddenDelta[j] * rate) * a +
                                                 static_cast<double>(net.weightInHid[i][j]));
    }
  }
}
