// Helpers shared by the network tests: sizing the global network and filling
// patterns and weights.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>

#include "net/bits.h"
#include "net/net_state.h"

namespace nettest {

// Sizes the global network, clears the whole state and sets the bias units.
inline void Configure(int gridWidth, int gridHeight, int hidden, int outputs, float rate,
                      int patternCount = 1) {
  ResetDataModel();
  netConfig.patternCount = static_cast<int16_t>(patternCount);
  netConfig.gridWidth = static_cast<int16_t>(gridWidth);
  netConfig.gridHeight = static_cast<int16_t>(gridHeight);
  netConfig.inputCount = static_cast<int16_t>(gridWidth * gridHeight);
  netConfig.hiddenCount = static_cast<int16_t>(hidden);
  netConfig.outputCount = static_cast<int16_t>(outputs);
  netConfig.learningRate = rate;
  netState.inputAct[0] = 1.0f;
  netState.hiddenAct[0] = 1.0f;
}

// Random 0/1 grid cells and teacher values for patterns 1..count.
inline void RandomPatterns(std::mt19937& rng, int count) {
  std::bernoulli_distribution bit(0.5);
  for (int p = 1; p <= count; ++p) {
    for (int c = 1; c <= netConfig.inputCount + netConfig.outputCount; ++c) {
      patterns[p][c] = bit(rng) ? 1.0f : 0.0f;
    }
  }
}

// Random weights in [-0.5, 0.5) over the part of both arrays in use.
inline void RandomWeights(std::mt19937& rng, NetState& net) {
  std::uniform_real_distribution<float> weight(-0.5f, 0.5f);
  for (int i = 0; i <= netConfig.inputCount; ++i) {
    for (int j = 1; j <= netConfig.hiddenCount; ++j) net.weightInHid[i][j] = weight(rng);
  }
  for (int j = 0; j <= netConfig.hiddenCount; ++j) {
    for (int k = 1; k <= netConfig.outputCount; ++k) net.weightHidOut[j][k] = weight(rng);
  }
}

inline uint32_t Bits(float x) {
  return BitCast<uint32_t>(x);
}

// True when the two states hold the same bits in every array element.
inline bool SameBits(const NetState& a, const NetState& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// As SameBits, but any two NaNs count as equal: which NaN an operation on
// two NaNs returns depends on operand order, which IEEE leaves open and the
// compiler may swap.
inline bool SameValues(const NetState& a, const NetState& b) {
  const auto* x = reinterpret_cast<const float*>(&a);
  const auto* y = reinterpret_cast<const float*>(&b);
  for (size_t n = 0; n < sizeof a / sizeof(float); ++n) {
    if (Bits(x[n]) != Bits(y[n]) && !(x[n] != x[n] && y[n] != y[n])) return false;
  }
  return true;
}

}  // namespace nettest
