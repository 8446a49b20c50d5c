// Start weights, forward propagation and back-propagation learning.
//
// Every stored real is a float; every expression is evaluated in Working
// (double) precision and narrowed exactly where it is stored. The forward sums
// are single-precision fused multiply-adds (exact product plus sum, rounded
// once), so the results do not depend on compiler flags.
#include "net/network.h"

#include <cstdint>

#include "net/bits.h"
#include "net/exponential.h"
#include "net/fused.h"
#include "net/kernels.h"

// ---------------------------------------------------------------------------
// Random source: PCG32 (64-bit linear congruential state, 32-bit permuted
// output), always starting from the same state.

namespace {

constexpr uint64_t RandomStartState = 0x853c49e6748fea9bULL;
constexpr uint64_t RandomIncrement = 0xda3e39cb94b95bdbULL;  // odd
constexpr uint64_t RandomMultiplier = 6364136223846793005ULL;

uint64_t randomState = RandomStartState;

uint32_t NextRandom() {
  uint64_t old = randomState;
  randomState = old * RandomMultiplier + RandomIncrement;
  auto xorShifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
  auto rotation = static_cast<uint32_t>(old >> 59u);
  return (xorShifted >> rotation) | (xorShifted << ((32u - rotation) & 31u));
}

// The offset of every start weight: the single just above -0.1 (bit pattern
// BDCCCCCC, -0.099999994), so the weights lie in [-0.099999994, 0.100000009).
const float WeightOffset = BitCast<float>(0xBDCCCCCCu);

Working StartWeight() {
  return RandomReal() / 5.0 + static_cast<Working>(WeightOffset);
}

}  // namespace

Working RandomReal() {
  return static_cast<Working>(NextRandom()) / 4294967296.0;
}

void ResetRandom() {
  randomState = RandomStartState;
}

void InitWeights(NetState& net) {
  const int inputs = netConfig.inputCount;
  const int hidden = netConfig.hiddenCount;
  const int outputs = netConfig.outputCount;
  // i: sending input unit (0 = bias), j: receiving hidden unit.
  for (int i = 0; i <= inputs; ++i) {
    for (int j = 1; j <= hidden; ++j) {
      net.weightInHid[i][j] = static_cast<float>(StartWeight());
    }
  }
  // j: sending hidden unit (0 = bias), k: receiving output unit.
  for (int j = 0; j <= hidden; ++j) {
    for (int k = 1; k <= outputs; ++k) {
      net.weightHidOut[j][k] = static_cast<float>(StartWeight());
    }
  }
}

// ---------------------------------------------------------------------------
// Forward propagation.

Working Sigmoid(float x) {
  return 1.0 / (Exp(-static_cast<Working>(x)) + 1.0);
}

namespace plain {

void PropagateHidden(NetState& net) {
  const int inputs = netConfig.inputCount;
  const int hidden = netConfig.hiddenCount;
  for (int j = 1; j <= hidden; ++j) {
    float sum = 0.0f;
    for (int i = 0; i <= inputs; ++i) {  // bias term first
      sum = FusedMulAdd(net.inputAct[i], net.weightInHid[i][j], sum);
    }
    net.hiddenAct[j] = static_cast<float>(Sigmoid(sum));
  }
}

void PropagateOutput(NetState& net) {
  plain::PropagateHidden(net);
  const int hidden = netConfig.hiddenCount;
  const int outputs = netConfig.outputCount;
  for (int k = 1; k <= outputs; ++k) {
    float sum = 0.0f;
    for (int j = 0; j <= hidden; ++j) {  // bias term first
      sum = FusedMulAdd(net.hiddenAct[j], net.weightHidOut[j][k], sum);
    }
    net.outputAct[k] = static_cast<float>(Sigmoid(sum));
  }
}

void PresentPattern(NetState& net, const PatternTable& table, int16_t p) {
  const int inputs = netConfig.inputCount;
  const int outputs = netConfig.outputCount;
  for (int c = 1; c <= inputs; ++c) {
    net.inputAct[c] = table[p][c];
  }
  for (int k = 1; k <= outputs; ++k) {
    net.teacherOut[k] = table[p][inputs + k];
  }
  plain::PropagateOutput(net);
}

}  // namespace plain

// ---------------------------------------------------------------------------
// Back-propagation.

Working OutputDelta(int16_t k, const NetState& net) {
  const Working o = net.outputAct[k];
  const Working t = net.teacherOut[k];
  return ((1.0 - o) * o) * (t - o);
}

Working HiddenDelta(int16_t j, const NetState& net) {
  const int outputs = netConfig.outputCount;
  float sum = 0.0f;
  for (int16_t k = 1; k <= outputs; ++k) {
    sum = static_cast<float>(FusedMulAdd(OutputDelta(k, net),
                                         static_cast<Working>(net.weightHidOut[j][k]),
                                         static_cast<Working>(sum)));
  }
  const Working h = net.hiddenAct[j];
  return ((1.0 - h) * h) * sum;
}

namespace plain {

void LearnPattern(NetState& net) {
  const int inputs = netConfig.inputCount;
  const int hidden = netConfig.hiddenCount;
  const int outputs = netConfig.outputCount;
  const Working rate = netConfig.learningRate;

  // Each error term depends only on values its phase does not change, so it
  // is computed once per unit and kept at working precision.
  Working outputDelta[MaxOutputs + 1];
  for (int16_t k = 1; k <= outputs; ++k) {
    outputDelta[k] = OutputDelta(k, net);
  }
  // Phase 1: hidden-to-output weights; j sending (0 = bias), k receiving.
  for (int j = 0; j <= hidden; ++j) {
    const Working h = net.hiddenAct[j];
    for (int k = 1; k <= outputs; ++k) {
      net.weightHidOut[j][k] = static_cast<float>((outputDelta[k] * rate) * h +
                                                  static_cast<Working>(net.weightHidOut[j][k]));
    }
  }

  // Phase 2: input-to-hidden weights, with hidden error terms taken from the
  // hidden-to-output weights as phase 1 left them; i sending, j receiving.
  Working hiddenDelta[MaxHidden + 1];
  for (int16_t j = 1; j <= hidden; ++j) {
    hiddenDelta[j] = HiddenDelta(j, net);
  }
  for (int i = 0; i <= inputs; ++i) {
    const Working a = net.inputAct[i];
    for (int j = 1; j <= hidden; ++j) {
      net.weightInHid[i][j] = static_cast<float>((hiddenDelta[j] * rate) * a +
                                                 static_cast<Working>(net.weightInHid[i][j]));
    }
  }
}

void TrainPattern(NetState& net, const PatternTable& table, int16_t p) {
  plain::PresentPattern(net, table, p);
  plain::LearnPattern(net);
}

}  // namespace plain

// ---------------------------------------------------------------------------
// Kernel choice.

namespace {

Kernel activeKernel = fast::Supported() ? Kernel::Fast : Kernel::Plain;

}  // namespace

void UseKernel(Kernel kernel) {
  activeKernel = kernel == Kernel::Fast && fast::Supported() ? Kernel::Fast : Kernel::Plain;
}

Kernel CurrentKernel() {
  return activeKernel;
}

void PropagateHidden(NetState& net) {
  if (activeKernel == Kernel::Fast) {
    fast::PropagateHidden(net);
  } else {
    plain::PropagateHidden(net);
  }
}

void PropagateOutput(NetState& net) {
  if (activeKernel == Kernel::Fast) {
    fast::PropagateOutput(net);
  } else {
    plain::PropagateOutput(net);
  }
}

void PresentPattern(NetState& net, const PatternTable& table, int16_t p) {
  if (activeKernel == Kernel::Fast) {
    fast::PresentPattern(net, table, p);
  } else {
    plain::PresentPattern(net, table, p);
  }
}

void LearnPattern(NetState& net) {
  if (activeKernel == Kernel::Fast) {
    fast::LearnPattern(net);
  } else {
    plain::LearnPattern(net);
  }
}

void TrainPattern(NetState& net, const PatternTable& table, int16_t p) {
  if constexpr (FmaEmulated) {
    // The browser build's engines run the two steps fastest as two calls.
    PresentPattern(net, table, p);
    LearnPattern(net);
    return;
  }
  if (activeKernel == Kernel::Fast) {
    fast::TrainPattern(net, table, p);
  } else {
    plain::TrainPattern(net, table, p);
  }
}
