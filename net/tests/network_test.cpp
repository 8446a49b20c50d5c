// Start weights, propagation and learning of the global network, checked
// against values worked out by hand.
#include "net/network.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "net/bits.h"
#include "net/tests/net_fixture.h"

namespace {

using nettest::Bits;
using nettest::Configure;

// ---------------------------------------------------------------------------
// Start weights

const float LowestStartWeight = BitCast<float>(0xBDCCCCCCu);  // -0.099999994

TEST(InitWeights, DrawsInOrderBiasRowFirst) {
  Configure(1, 1, 1, 1, 1.0f);
  ResetRandom();
  float expected[4];
  for (float& e : expected) e = static_cast<float>(RandomReal() / 5.0 + LowestStartWeight);
  ResetRandom();
  InitWeights(netState);
  EXPECT_EQ(Bits(netState.weightInHid[0][1]), Bits(expected[0]));
  EXPECT_EQ(Bits(netState.weightInHid[1][1]), Bits(expected[1]));
  EXPECT_EQ(Bits(netState.weightHidOut[0][1]), Bits(expected[2]));
  EXPECT_EQ(Bits(netState.weightHidOut[1][1]), Bits(expected[3]));
}

TEST(InitWeights, InRangeRepeatableAndOnlyInUse) {
  Configure(7, 3, 13, 6, 1.0f);
  constexpr float Untouched = 42.0f;
  for (auto& row : netState.weightInHid)
    for (float& w : row) w = Untouched;
  for (auto& row : netState.weightHidOut)
    for (float& w : row) w = Untouched;
  ResetRandom();
  InitWeights(netState);
  const NetState first = netState;

  for (int i = 0; i <= MaxInputs; ++i) {
    for (int j = 0; j <= MaxHidden; ++j) {
      const float w = first.weightInHid[i][j];
      if (i <= 21 && j >= 1 && j <= 13) {
        EXPECT_GE(w, LowestStartWeight);
        EXPECT_LE(w, 0.100000009f);
      } else {
        EXPECT_EQ(w, Untouched) << i << ", " << j;
      }
    }
  }
  for (int j = 0; j <= MaxHidden; ++j) {
    for (int k = 0; k <= MaxOutputs; ++k) {
      const float w = first.weightHidOut[j][k];
      if (j <= 13 && k >= 1 && k <= 6) {
        EXPECT_GE(w, LowestStartWeight);
        EXPECT_LE(w, 0.100000009f);
      } else {
        EXPECT_EQ(w, Untouched) << j << ", " << k;
      }
    }
  }

  // A fresh generator gives the same weights; a running one does not.
  ResetRandom();
  InitWeights(netState);
  EXPECT_TRUE(nettest::SameBits(first, netState));
  InitWeights(netState);
  EXPECT_FALSE(nettest::SameBits(first, netState));
}

TEST(RandomReal, UnitIntervalAtResolutionTwoToMinus32) {
  ResetRandom();
  Working lowest = 1.0, highest = 0.0, total = 0.0;
  constexpr int Draws = 100000;
  for (int n = 0; n < Draws; ++n) {
    const Working r = RandomReal();
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    const Working scaled = r * 4294967296.0;
    ASSERT_EQ(scaled, std::floor(scaled)) << r;
    lowest = std::min(lowest, r);
    highest = std::max(highest, r);
    total += r;
  }
  EXPECT_LT(lowest, 0.001);
  EXPECT_GT(highest, 0.999);
  EXPECT_NEAR(total / Draws, 0.5, 0.01);
}

// ---------------------------------------------------------------------------
// Propagation

TEST(Sigmoid, ExactPointsAndLimits) {
  EXPECT_EQ(Sigmoid(0.0f), 0.5);
  EXPECT_EQ(Sigmoid(-0.0f), 0.5);
  EXPECT_EQ(static_cast<float>(Sigmoid(40.0f)), 1.0f);
  EXPECT_EQ(Sigmoid(1000.0f), 1.0);
  EXPECT_EQ(Sigmoid(-1000.0f), 0.0);
  EXPECT_GT(Sigmoid(-100.0f), 0.0);
  EXPECT_NEAR(Sigmoid(1.0f), 0.7310585786300049, 1e-16);
  EXPECT_NEAR(Sigmoid(-2.5f), 0.07585818002124355, 1e-16);
}

TEST(Propagation, ZeroWeightsGiveOneHalfEverywhere) {
  Configure(8, 8, 20, 10, 1.0f);
  std::mt19937 rng(7);
  nettest::RandomPatterns(rng, 1);
  PresentPattern(netState, patterns, 1);
  for (int j = 1; j <= 20; ++j) EXPECT_EQ(netState.hiddenAct[j], 0.5f) << j;
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(netState.outputAct[k], 0.5f) << k;
}

TEST(Propagation, EmptyGridLeavesBiasWeightAlone) {
  Configure(3, 2, 4, 2, 1.0f);
  std::mt19937 rng(3);
  nettest::RandomWeights(rng, netState);
  PresentPattern(netState, patterns, 1);  // every cell 0.0
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(netState.hiddenAct[j], static_cast<float>(Sigmoid(netState.weightInHid[0][j])));
  }
}

TEST(Propagation, CopiesPatternAndTeacherCells) {
  // 3 wide, 2 high: the teacher values start right after cell 6.
  Configure(3, 2, 2, 3, 1.0f, 2);
  for (int c = 1; c <= 9; ++c) patterns[2][c] = static_cast<float>(c);
  PresentPattern(netState, patterns, 2);
  for (int c = 1; c <= 6; ++c) EXPECT_EQ(netState.inputAct[c], static_cast<float>(c));
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(netState.teacherOut[k], static_cast<float>(6 + k));
  EXPECT_EQ(netState.inputAct[0], 1.0f);
}

TEST(Propagation, SumsRoundToSingleAfterEveryTerm) {
  // Bias weight 1, then 2^-24 twice: each small term alone is lost when the
  // float sum is rounded after it, while a wider sum would keep both.
  Configure(2, 1, 1, 1, 1.0f);
  patterns[1][1] = patterns[1][2] = 1.0f;
  netState.weightInHid[0][1] = 1.0f;
  netState.weightInHid[1][1] = netState.weightInHid[2][1] = std::ldexp(1.0f, -24);
  PresentPattern(netState, patterns, 1);
  EXPECT_EQ(netState.hiddenAct[1], static_cast<float>(Sigmoid(1.0f)));

  // The bias term comes first: starting from 2^-24 the two terms add up.
  netState.weightInHid[0][1] = std::ldexp(1.0f, -24);
  netState.weightInHid[2][1] = 1.0f;
  PresentPattern(netState, patterns, 1);
  EXPECT_EQ(netState.hiddenAct[1], static_cast<float>(Sigmoid(1.0f + std::ldexp(1.0f, -23))));
}

TEST(Propagation, TermIsOneFusedSingleMultiplyAdd) {
  struct Case {
    float bias, cell, weight, sum;
  };
  const Case cases[] = {
      // a * w = 1 + 2^-11 + 2^-24: rounded alone it would lose 2^-24 (a tie,
      // to even); fused with the sum -1 it is kept.
      {-1.0f, 1.0f + 0x1p-12f, 1.0f + 0x1p-12f, 0x1p-11f + 0x1p-24f},
      // The exact sum lies just short of a single tie; rounded to double first
      // it would land on the tie and go to the even neighbour -(16 + 2^-18).
      {-(16.0f + 0x1p-19f), 1.0f + 0x1p-15f, -(0x1p-20f - 0x1p-35f), -(16.0f + 0x1p-19f)},
  };
  for (const Case& c : cases) {
    Configure(1, 1, 1, 1, 1.0f);
    patterns[1][1] = c.cell;
    netState.weightInHid[0][1] = c.bias;
    netState.weightInHid[1][1] = c.weight;
    PresentPattern(netState, patterns, 1);
    EXPECT_EQ(netState.hiddenAct[1], static_cast<float>(Sigmoid(c.sum))) << c.sum;
  }
}

TEST(Propagation, BiasStaysOneAndRepeatsBitForBit) {
  Configure(5, 8, 9, 4, 0.8f, 3);
  std::mt19937 rng(11);
  nettest::RandomPatterns(rng, 3);
  ResetRandom();
  InitWeights(netState);
  for (int epoch = 0; epoch < 50; ++epoch) {
    for (int16_t p = 1; p <= 3; ++p) {
      PresentPattern(netState, patterns, p);
      LearnPattern(netState);
    }
  }
  EXPECT_EQ(netState.inputAct[0], 1.0f);
  EXPECT_EQ(netState.hiddenAct[0], 1.0f);
  PresentPattern(netState, patterns, 2);
  const NetState once = netState;
  PresentPattern(netState, patterns, 2);
  EXPECT_TRUE(nettest::SameBits(once, netState));
}

// ---------------------------------------------------------------------------
// Learning

struct WorkedExample {
  float cell, teacher, rate;
  float hidOutBias, hidOut, inHidBias, inHid;
};

class LearnWorkedExample : public ::testing::TestWithParam<WorkedExample> {};

// One input, hidden and output unit, all weights 0.0: the output error term
// is ((1 - 0.5) * 0.5) * (t - 0.5), and the hidden one uses the weight that
// phase 1 has just changed (with the old weight 0.0 it would be 0).
TEST_P(LearnWorkedExample, BitForBit) {
  const WorkedExample& x = GetParam();
  Configure(1, 1, 1, 1, x.rate);
  patterns[1][1] = x.cell;
  patterns[1][2] = x.teacher;
  PresentPattern(netState, patterns, 1);
  ASSERT_EQ(netState.hiddenAct[1], 0.5f);
  ASSERT_EQ(netState.outputAct[1], 0.5f);
  LearnPattern(netState);
  EXPECT_EQ(Bits(netState.weightHidOut[0][1]), Bits(x.hidOutBias));
  EXPECT_EQ(Bits(netState.weightHidOut[1][1]), Bits(x.hidOut));
  EXPECT_EQ(Bits(netState.weightInHid[0][1]), Bits(x.inHidBias));
  EXPECT_EQ(Bits(netState.weightInHid[1][1]), Bits(x.inHid));
  // The activations still describe the answer from before the update.
  EXPECT_EQ(netState.outputAct[1], 0.5f);
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, LearnWorkedExample,
    ::testing::Values(WorkedExample{1.0f, 1.0f, 1.0f, 0.125f, 0.0625f, 0.001953125f, 0.001953125f},
                      WorkedExample{0.0f, 1.0f, 1.0f, 0.125f, 0.0625f, 0.001953125f, 0.0f},
                      WorkedExample{1.0f, 0.0f, 0.5f, -0.0625f, -0.03125f, 0.00048828125f,
                                    0.00048828125f}));

TEST(ErrorTerms, HiddenDeltaReadsCurrentWeights) {
  Configure(1, 1, 1, 2, 1.0f);
  netState.hiddenAct[1] = 0.5f;
  netState.outputAct[1] = netState.outputAct[2] = 0.5f;
  netState.teacherOut[1] = 1.0f;  // error term 0.125
  netState.teacherOut[2] = 0.0f;  // error term -0.125
  EXPECT_EQ(OutputDelta(1, netState), 0.125);
  EXPECT_EQ(OutputDelta(2, netState), -0.125);
  netState.weightHidOut[1][1] = 0.5f;
  netState.weightHidOut[1][2] = 0.25f;
  EXPECT_EQ(HiddenDelta(1, netState), 0.25 * (0.125 * 0.5 - 0.125 * 0.25));
  // Activation equal to its teacher value, or at 0 or 1: no error.
  netState.teacherOut[1] = 0.5f;
  EXPECT_EQ(OutputDelta(1, netState), 0.0);
  netState.outputAct[2] = 1.0f;
  EXPECT_EQ(OutputDelta(2, netState), 0.0);
}

TEST(ErrorTerms, StayAtWorkingPrecision) {
  // 0.3 is not a float: rounded to single, the error term would change.
  Configure(1, 1, 1, 1, 1.0f);
  netState.outputAct[1] = 0.3f;
  netState.teacherOut[1] = 1.0f;
  const Working o = 0.3f;
  const Working delta = OutputDelta(1, netState);
  EXPECT_EQ(delta, ((1.0 - o) * o) * (1.0 - o));
  EXPECT_NE(delta, static_cast<Working>(static_cast<float>(delta)));
}

TEST(Learning, RateZeroKeepsEveryWeight) {
  Configure(8, 8, 20, 10, 0.0f, 10);
  std::mt19937 rng(5);
  nettest::RandomPatterns(rng, 10);
  ResetRandom();
  InitWeights(netState);
  const NetState start = netState;
  for (int16_t p = 1; p <= 10; ++p) {
    PresentPattern(netState, patterns, p);
    LearnPattern(netState);
  }
  EXPECT_EQ(std::memcmp(start.weightInHid, netState.weightInHid, sizeof start.weightInHid), 0);
  EXPECT_EQ(std::memcmp(start.weightHidOut, netState.weightHidOut, sizeof start.weightHidOut), 0);
}

TEST(Learning, SmallNetworkLearnsOneHotCodes) {
  // 2 x 2 grid, one cell per pattern, each pattern asks for its own output
  // unit: sign or index errors keep it from ever getting there.
  Configure(2, 2, 4, 4, 1.0f, 4);
  for (int p = 1; p <= 4; ++p) {
    patterns[p][p] = 1.0f;
    patterns[p][4 + p] = 1.0f;
  }
  ResetRandom();
  InitWeights(netState);
  for (int epoch = 0; epoch < 2000; ++epoch) {
    for (int16_t p = 1; p <= 4; ++p) {
      PresentPattern(netState, patterns, p);
      LearnPattern(netState);
    }
  }
  for (int16_t p = 1; p <= 4; ++p) {
    PresentPattern(netState, patterns, p);
    for (int k = 1; k <= 4; ++k) {
      EXPECT_NEAR(netState.outputAct[k], k == p ? 1.0f : 0.0f, 0.1f)
          << "pattern " << p << ", unit " << k;
    }
  }
}

}  // namespace
