// A longer training run held against a second, separately written network
// that follows the same arithmetic rules on its own arrays: receiver-major
// weight matrices, explicit delta vectors, textbook formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "net/exponential.h"
#include "net/network.h"
#include "net/tests/net_fixture.h"

namespace {

struct ReferenceNet {
  int n_in, n_hid, n_out;
  double eta;
  // w1[j][i]: into hidden j from input i; w2[k][j]: into output k from hidden
  // j. Index 0 on the sending side is the bias.
  std::vector<std::vector<float>> w1, w2;
  std::vector<float> x, h, y;

  static float Logistic(float net) { return static_cast<float>(1.0 / (1.0 + Exp(-double(net)))); }

  // Takes the start weights from the global state.
  explicit ReferenceNet(const NetState& s)
      : n_in(netConfig.inputCount),
        n_hid(netConfig.hiddenCount),
        n_out(netConfig.outputCount),
        eta(netConfig.learningRate),
        w1(n_hid, std::vector<float>(n_in + 1)),
        w2(n_out, std::vector<float>(n_hid + 1)),
        x(n_in + 1, 1.0f),
        h(n_hid + 1, 1.0f),
        y(n_out) {
    for (int j = 0; j < n_hid; ++j)
      for (int i = 0; i <= n_in; ++i) w1[j][i] = s.weightInHid[i][j + 1];
    for (int k = 0; k < n_out; ++k)
      for (int j = 0; j <= n_hid; ++j) w2[k][j] = s.weightHidOut[j][k + 1];
  }

  static float Dot(const std::vector<float>& act, const std::vector<float>& w) {
    float net = 0.0f;
    for (size_t n = 0; n < act.size(); ++n) net = std::fma(act[n], w[n], net);
    return net;
  }

  void Step(const float* row) {
    for (int i = 1; i <= n_in; ++i) x[i] = row[i];
    const float* target = row + n_in + 1;
    for (int j = 0; j < n_hid; ++j) h[j + 1] = Logistic(Dot(x, w1[j]));
    for (int k = 0; k < n_out; ++k) y[k] = Logistic(Dot(h, w2[k]));

    // delta_k = o (1 - o)(t - o); w_jk += eta delta_k h_j
    std::vector<double> dOut(n_out);
    for (int k = 0; k < n_out; ++k) {
      const double o = y[k];
      dOut[k] = ((1.0 - o) * o) * (target[k] - o);
      for (int j = 0; j <= n_hid; ++j)
        w2[k][j] = static_cast<float>(dOut[k] * eta * h[j] + w2[k][j]);
    }
    // delta_j = h (1 - h) sum_k delta_k w_jk (new w); w_ij += eta delta_j x_i
    for (int j = 0; j < n_hid; ++j) {
      float back = 0.0f;
      for (int k = 0; k < n_out; ++k)
        back = static_cast<float>(std::fma(dOut[k], double(w2[k][j + 1]), double(back)));
      const double hj = h[j + 1];
      const double dHid = ((1.0 - hj) * hj) * back;
      for (int i = 0; i <= n_in; ++i) w1[j][i] = static_cast<float>(dHid * eta * x[i] + w1[j][i]);
    }
  }
};

TEST(ReferenceNetwork, LongTrainingEndsWithTheSameBits) {
  constexpr int PatternCount = 7;
  nettest::Configure(5, 4, 9, 6, 0.7f, PatternCount);
  std::mt19937 rng(2024);
  nettest::RandomPatterns(rng, PatternCount);
  ResetRandom();
  InitWeights(netState);
  ReferenceNet reference(netState);

  for (int epoch = 0; epoch < 400; ++epoch) {
    for (int16_t p = 1; p <= PatternCount; ++p) {
      PresentPattern(netState, patterns, p);
      LearnPattern(netState);
      reference.Step(patterns[p]);
    }
  }
  for (int j = 1; j <= 9; ++j) {
    EXPECT_EQ(nettest::Bits(netState.hiddenAct[j]), nettest::Bits(reference.h[j])) << j;
    for (int i = 0; i <= 20; ++i)
      ASSERT_EQ(nettest::Bits(netState.weightInHid[i][j]), nettest::Bits(reference.w1[j - 1][i]))
          << i << " -> " << j;
  }
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(nettest::Bits(netState.outputAct[k]), nettest::Bits(reference.y[k - 1])) << k;
    for (int j = 0; j <= 9; ++j)
      ASSERT_EQ(nettest::Bits(netState.weightHidOut[j][k]), nettest::Bits(reference.w2[k - 1][j]))
          << j << " -> " << k;
  }
  // The run has moved the weights well away from their start.
  EXPECT_GT(std::fabs(netState.weightHidOut[3][2]), 0.2f);
}

}  // namespace
