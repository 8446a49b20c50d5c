// The vector kernels against the plain ones: same bits in every weight and
// activation, over a table of network sizes, learning rates and odd values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "net/bits.h"
#include "net/exponential.h"
#include "net/kernels.h"
#include "net/network.h"
#include "net/tests/net_fixture.h"

namespace {

class FastKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fast::Supported())
      GTEST_SKIP() << "no fast kernels: a plain build, or a CPU without AVX2 and FMA";
  }
  void TearDown() override { UseKernel(Kernel::Fast); }
};

// One present-and-learn step of pattern p, with the plain kernels on one copy
// of the network and the fast kernels on the other; the fast kernels' one
// call for both, on a third copy, must end as their two calls do.
void StepBoth(NetState& plainNet, NetState& fastNet, int16_t p) {
  UseKernel(Kernel::Plain);
  PresentPattern(plainNet, patterns, p);
  LearnPattern(plainNet);
  UseKernel(Kernel::Fast);
  NetState fused = fastNet;
  PresentPattern(fastNet, patterns, p);
  LearnPattern(fastNet);
  TrainPattern(fused, patterns, p);
  EXPECT_TRUE(nettest::SameValues(fused, fastNet)) << "TrainPattern against the two calls";
}

bool SameDouble(double a, double b) {
  return BitCast<uint64_t>(a) == BitCast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

TEST_F(FastKernel, ExpVectorFormMatchesScalarForm) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> wide(-800.0, 800.0), narrow(-20.0, 20.0);
  const double inf = std::numeric_limits<double>::infinity();
  double special[] = {0.0,    -0.0,   1.0,     -1.0,  709.78, 709.79, -745.13,      -745.14,
                      1000.0, 1001.0, -1000.0, 1e300, inf,    -inf,   std::nan(""), 0x1p-1074};
  auto check = [](const double in[4]) {
    double out[4];
    fast::Exp4(in, out);
    for (int n = 0; n < 4; ++n) ASSERT_TRUE(SameDouble(out[n], Exp(in[n]))) << in[n];
  };
  for (size_t n = 0; n < std::size(special); n += 4) check(&special[n]);
  for (int n = 0; n < 50000; ++n) {
    const double in[4] = {wide(rng), narrow(rng), static_cast<float>(narrow(rng)),
                          std::ldexp(narrow(rng), -30)};
    check(in);
  }
}

// The hidden activations of sums of every size, twenty at a time (the bias
// weights, with the one input 0): sums where a float activation is neither
// 0 nor 1, in fine steps, where Exp takes its shorter form for |sum| <= 700;
// and the edges of that form and beyond, which take the full one.
TEST_F(FastKernel, ActivationsOfSumsOfEverySize) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> sums;
  for (int n = 0; n < 200000; ++n) sums.push_back(-120.0f + 140.0f * n / 200000.0f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> anywhere(-700.0f, 700.0f);
  for (int n = 0; n < 20000; ++n) sums.push_back(anywhere(rng));
  const float edges[] = {700.0f,
                         -700.0f,
                         std::nextafter(700.0f, inf),
                         std::nextafter(-700.0f, -inf),
                         1000.0f,
                         -1000.0f,
                         1e30f,
                         -1e30f,
                         inf,
                         -inf,
                         std::nanf(""),
                         0.0f,
                         -0.0f,
                         0x1p-149f,
                         88.72f,
                         -103.97f,
                         16.64f,
                         -16.64f,
                         0.5f,
                         -0.5f};
  sums.insert(sums.end(), std::begin(edges), std::end(edges));
  for (size_t first = 0; first < sums.size(); first += 20) {
    nettest::Configure(1, 1, 20, 1, 0.0f);
    for (int j = 1; j <= 20; ++j) {
      netState.weightInHid[0][j] = sums[std::min(first + j - 1, sums.size() - 1)];
    }
    NetState plainNet = netState, fastNet = netState;
    UseKernel(Kernel::Plain);
    PropagateHidden(plainNet);
    UseKernel(Kernel::Fast);
    PropagateHidden(fastNet);
    ASSERT_TRUE(nettest::SameValues(plainNet, fastNet)) << "sums from " << sums[first];
  }
}

struct Size {
  int width, height, hidden, outputs;
};

// Unit counts on both sides of every vector width: 1, 7, 8, 9, 16, 20.
const Size Sizes[] = {{1, 1, 1, 1},   {7, 1, 7, 7},   {2, 4, 8, 8},  {3, 3, 9, 9},
                      {4, 4, 16, 10}, {8, 8, 20, 10}, {5, 8, 20, 4}, {8, 8, 1, 1},
                      {1, 1, 20, 10}, {8, 7, 9, 3},   {6, 5, 16, 9}};
const float Rates[] = {0.0f, 0.5f, 1.0f};

// Trains the same network with both kernels, comparing the whole state after
// every step. `patternCount` patterns of random 0/1 cells, pattern 1 empty.
void TrainBothAndCompare(const Size& size, float rate, int epochs, uint32_t seed) {
  constexpr int PatternCount = 6;
  nettest::Configure(size.width, size.height, size.hidden, size.outputs, rate, PatternCount);
  std::mt19937 rng(seed);
  nettest::RandomPatterns(rng, PatternCount);
  for (int c = 1; c <= netConfig.inputCount; ++c) patterns[1][c] = 0.0f;
  ResetRandom();
  InitWeights(netState);
  NetState plainNet = netState;
  NetState fastNet = netState;
  for (int epoch = 0; epoch < epochs; ++epoch) {
    for (int16_t p = 1; p <= PatternCount; ++p) {
      StepBoth(plainNet, fastNet, p);
      ASSERT_TRUE(nettest::SameBits(plainNet, fastNet)) << "epoch " << epoch << ", pattern " << p;
    }
  }
}

TEST_F(FastKernel, TrainingGivesTheSameBitsForEverySize) {
  uint32_t seed = 1;
  for (const Size& size : Sizes) {
    for (float rate : Rates) {
      SCOPED_TRACE(::testing::Message()
                   << size.width << "x" << size.height << " grid, " << size.hidden << " hidden, "
                   << size.outputs << " outputs, rate " << rate);
      TrainBothAndCompare(size, rate, 40, seed++);
    }
  }
}

// Long runs, trained far enough for the weights to travel far from their
// start: the shape of the program's own start (four sparse drawings and six
// empty grids, one-hot teacher vectors), and ten dense grids on the largest
// grid, with 3 hidden units (whose error sums are rounded by integer steps)
// and with 20.
TEST_F(FastKernel, LongRuns) {
  const struct {
    const char* what;
    int width, height, hidden;
    double density;
    int drawn;      // patterns with cells set
    float trained;  // what output 1 reaches on pattern 1 at least
  } runs[] = {{"like the program's start", 5, 8, 20, 0.4, 4, 0.9f},
              {"dense, 3 hidden", 8, 8, 3, 0.5, 10, 0.75f},
              {"dense, 20 hidden", 8, 8, 20, 0.5, 10, 0.9f}};
  for (const auto& run : runs) {
    for (float rate : {0.5f, 1.0f}) {
      SCOPED_TRACE(::testing::Message() << run.what << ", rate " << rate);
      nettest::Configure(run.width, run.height, run.hidden, 10, rate, 10);
      const int inputs = run.width * run.height;
      std::mt19937 rng(77);
      std::bernoulli_distribution cell(run.density);
      for (int p = 1; p <= 10; ++p) {
        for (int c = 1; c <= inputs + 10; ++c) patterns[p][c] = 0.0f;
        for (int c = 1; c <= inputs; ++c)
          patterns[p][c] = p <= run.drawn && cell(rng) ? 1.0f : 0.0f;
        patterns[p][inputs + p] = 1.0f;
      }
      ResetRandom();
      InitWeights(netState);
      NetState plainNet = netState, fastNet = netState;
      for (int epoch = 0; epoch < 1500; ++epoch) {
        for (int16_t p = 1; p <= 10; ++p) {
          StepBoth(plainNet, fastNet, p);
        }
        ASSERT_TRUE(nettest::SameBits(plainNet, fastNet)) << "epoch " << epoch;
      }
      // Trained: pattern 1 asks for output 1 and gets it.
      PresentPattern(fastNet, patterns, 1);
      EXPECT_GT(fastNet.outputAct[1], run.trained);
    }
  }
}

// The fast kernels keep what they work out about a pattern's inputs (which
// are zero, whether all are 0 or 1). A cell changed between steps, or an
// input changed in the state between propagation and learning, must count
// at once: each round changes one more cell of pattern 1, then an input of
// the state, which learning then takes as it is.
TEST_F(FastKernel, ChangedInputsCountAtOnce) {
  const struct {
    const char* what;
    float value;
  } changes[] = {{"a zero cell set", 1.0f},
                 {"a set cell cleared", 0.0f},
                 {"a cell made fractional", 0.5f},
                 {"a cell made -0", -0.0f}};
  // The first of cells 1..64 of `cells` whose bits differ from `value`.
  const auto differing = [](const float* cells, float value) {
    int c = 1;
    while (nettest::Bits(cells[c]) == nettest::Bits(value)) ++c;
    return c;
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    nettest::Configure(8, 8, 20, 10, 0.5f, 2);
    std::mt19937 rng(5);
    nettest::RandomPatterns(rng, 2);
    ResetRandom();
    InitWeights(netState);
    NetState plainNet = netState, fastNet = netState;
    for (int round = 0; round < 4; ++round) {
      for (int16_t p = 1; p <= 2; ++p) StepBoth(plainNet, fastNet, p);
      ASSERT_TRUE(nettest::SameBits(plainNet, fastNet)) << "round " << round;
      patterns[1][differing(patterns[1], change.value)] = change.value;
    }
    const int c = differing(fastNet.inputAct, change.value);
    plainNet.inputAct[c] = fastNet.inputAct[c] = change.value;
    UseKernel(Kernel::Plain);
    LearnPattern(plainNet);
    UseKernel(Kernel::Fast);
    LearnPattern(fastNet);
    EXPECT_TRUE(nettest::SameBits(plainNet, fastNet));
  }
}

TEST_F(FastKernel, UseKernelSwitches) {
  UseKernel(Kernel::Plain);
  EXPECT_EQ(CurrentKernel(), Kernel::Plain);
  UseKernel(Kernel::Fast);
  EXPECT_EQ(CurrentKernel(), Kernel::Fast);
}

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Values that a real run never produces but where skipping a zero input
// would change bits: -0 weights, weights that are not finite, inputs that
// are -0 or not 0/1, error terms that are not finite.
TEST_F(FastKernel, OddValuesGiveTheSameResults) {
  struct Case {
    const char* what;
    void (*prepare)(NetState&);
  };
  const Case cases[] = {
      {"-0 weights on zero inputs",
       [](NetState& n) {
         for (int j = 1; j <= 20; ++j) n.weightInHid[3][j] = n.weightInHid[64][j] = -0.0f;
       }},
      {"infinite weight on a zero input", [](NetState& n) { n.weightInHid[5][20] = inf; }},
      {"NaN weight on a zero input", [](NetState& n) { n.weightInHid[64][9] = nan; }},
      {"NaN hidden-to-output weight", [](NetState& n) { n.weightHidOut[4][10] = nan; }},
      {"huge hidden-to-output weight", [](NetState& n) { n.weightHidOut[2][3] = 3e38f; }},
      {"-0 and fractional inputs",
       [](NetState&) {
         patterns[1][2] = -0.0f;
         patterns[1][7] = 0.375f;
         patterns[1][64] = -2.5f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nettest::Configure(8, 8, 20, 10, 1.0f, 1);
    patterns[1][1] = patterns[1][65] = 1.0f;  // one cell and teacher set, the rest 0
    ResetRandom();
    InitWeights(netState);
    c.prepare(netState);
    NetState plainNet = netState, fastNet = netState;
    for (int step = 0; step < 3; ++step) {
      StepBoth(plainNet, fastNet, 1);
      ASSERT_TRUE(nettest::SameValues(plainNet, fastNet)) << "step " << step;
    }
  }
}

// With up to four hidden units the hidden error sums are rounded to float by
// integer steps, which hold only in the range of normal floats; outside it
// the sums are computed again. Here the hidden units sit near 0 (a bias
// weight of -90 gives subnormal activations), every hidden-to-output weight
// is the largest float and every teacher value 1, so that each output's
// error term is positive and the hidden error sums pass the largest float:
// in float they turn infinite, and so do the updates of the rows into the
// hidden units. Also a NaN weight, and ordinary weights.
TEST_F(FastKernel, HiddenErrorSumsBeyondTheNormalRange) {
  const struct {
    const char* what;
    float weight;
  } cases[] = {{"sums beyond the largest float", std::numeric_limits<float>::max()},
               {"NaN sums", nan},
               {"ordinary weights", 0.25f}};
  for (const auto& c : cases) {
    for (int hidden : {1, 3, 4}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << hidden << " hidden");
      nettest::Configure(3, 3, hidden, 10, 1.0f, 1);
      for (int cell = 1; cell <= 9 + 10; ++cell) patterns[1][cell] = cell % 2 != 0 || cell > 9;
      ResetRandom();
      InitWeights(netState);
      for (int j = 1; j <= hidden; ++j) {
        netState.weightInHid[0][j] = -90.0f;
        for (int k = 1; k <= 10; ++k) netState.weightHidOut[j][k] = c.weight;
      }
      NetState plainNet = netState, fastNet = netState;
      for (int step = 0; step < 3; ++step) {
        StepBoth(plainNet, fastNet, 1);
        ASSERT_TRUE(nettest::SameValues(plainNet, fastNet)) << "step " << step;
      }
    }
  }
}

// Two more sums that rounding by integer steps (half of the last float digit
// added) gets wrong, and that are computed again: a tie whose kept part is
// even, and a sum below the smallest normal float, where a float keeps fewer
// digits. One hidden unit and one output, learned from the state as set
// here; the single hidden error sum is delta * w, with delta = ((1 - o) * o)
// * (t - o). Phase 1 leaves w as it is (delta * h is far below its last
// digit), and the input weights start at 0, so that phase 2 writes the
// hidden error term times the input.
TEST_F(FastKernel, HiddenErrorSumsThatIntegerRoundingGetsWrong) {
  const struct {
    const char* what;
    float input, hidden, output, teacher, weight;
    float inputWeight;  // what phase 2 must write
  } cases[] = {
      // delta = 0.25 * 24929 / 65536, w = 673 / 64: the sum is 1 + 2^-24,
      // which rounds to 1; the input weight is ((1 - h) * h) * 1 rounded
      // (1 + 2^-23 would give 2^-30 + 2^-53).
      {"a tie", 1.0f, 0x1p-30f, 0.5f, 0x1.c2c2p-1f, 673.0f / 64.0f, 0x1p-30f},
      // delta = 2^-149 * (t - 2^-149), w = 2^120: the sum is 2^-129 * (1 +
      // 2^-21 - 2^-49), which rounds to 2^-129 in float (not to 2^-129 *
      // (1 + 2^-21)); the input weight is 0.25 * 2^-129 * 2^100.
      {"below the normal range", 0x1p100f, 0.5f, 0x1p-149f, 0x1.000008p-100f, 0x1p120f, 0x1p-31f},
  };
  for (const auto& c : cases) {
    for (Kernel kernel : {Kernel::Plain, Kernel::Fast}) {
      SCOPED_TRACE(::testing::Message()
                   << c.what << (kernel == Kernel::Fast ? ", fast" : ", plain"));
      nettest::Configure(1, 1, 1, 1, 1.0f);
      netState.inputAct[1] = c.input;
      netState.hiddenAct[1] = c.hidden;
      netState.outputAct[1] = c.output;
      netState.teacherOut[1] = c.teacher;
      netState.weightHidOut[1][1] = c.weight;
      UseKernel(kernel);
      LearnPattern(netState);
      EXPECT_EQ(nettest::Bits(netState.weightHidOut[1][1]), nettest::Bits(c.weight));
      EXPECT_EQ(nettest::Bits(netState.weightInHid[1][1]), nettest::Bits(c.inputWeight));
    }
  }
}

// The checks that make skipping zero inputs exact read the weight rows in
// blocks whose shape depends on the unit counts, and all rows or only the
// zero inputs' depending on how many there are: one odd weight on the last
// input, which is 0, at a lane position that moves with the hidden count;
// the other inputs all 0 but the first, or all 1.
TEST_F(FastKernel, OddWeightsOnZeroInputsAtEverySize) {
  struct Odd {
    const char* what;
    float value;
    int (*column)(int hidden);
  };
  const Odd odds[] = {
      {"-0 in the last unit", -0.0f, [](int h) { return h; }},
      {"+inf in the last unit", inf, [](int h) { return h; }},
      {"-inf in the first unit", -inf, [](int) { return 1; }},
      {"NaN in the middle unit", nan, [](int h) { return (h + 1) / 2; }},
      {"nothing odd", 0.0f, nullptr},
  };
  struct Grid {
    int width, height;
  };
  for (Grid g : {Grid{1, 1}, Grid{2, 3}, Grid{3, 3}, Grid{8, 8}}) {
    for (int hidden : {1, 4, 7, 8, 9, 12, 16, 17, 20}) {
      for (const Odd& odd : odds) {
        for (bool mostlySet : {false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << g.width << "x" << g.height << ", " << hidden << " hidden, " << odd.what
                       << (mostlySet ? ", all other inputs 1" : ""));
          nettest::Configure(g.width, g.height, hidden, 3, 1.0f, 1);
          const int inputs = g.width * g.height;
          for (int c = 1; c <= inputs + 3; ++c) patterns[1][c] = 0.0f;
          for (int c = 1; c < inputs; ++c) patterns[1][c] = c == 1 || mostlySet ? 1.0f : 0.0f;
          patterns[1][inputs + 1] = 1.0f;
          ResetRandom();
          InitWeights(netState);
          if (odd.column != nullptr) netState.weightInHid[inputs][odd.column(hidden)] = odd.value;
          NetState plainNet = netState, fastNet = netState;
          for (int step = 0; step < 3; ++step) {
            StepBoth(plainNet, fastNet, 1);
            ASSERT_TRUE(nettest::SameValues(plainNet, fastNet)) << "step " << step;
          }
        }
      }
    }
  }
}

// The vectors reach past the last hidden unit and, with fewer than four
// outputs, past the last output; whatever lies there must keep its bits,
// -0 and NaN included, through every kind of step: 0/1 inputs, and a
// negative fractional one (whose products with -0 are +0). (On the rows of zero inputs, such values would only turn
// the checks for skipping them to the full computation.)
TEST_F(FastKernel, EntriesPastTheLastUnitKeepTheirBits) {
  for (int hidden : {1, 5, 7, 18}) {
    for (float input : {1.0f, -0.75f}) {
      SCOPED_TRACE(::testing::Message() << hidden << " hidden, input " << input);
      nettest::Configure(2, 2, hidden, 2, 1.0f, 1);
      for (int c = 1; c <= 4 + 2; ++c) patterns[1][c] = c == 2 || c == 3 ? input : 0.0f;
      patterns[1][5] = 1.0f;
      ResetRandom();
      InitWeights(netState);
      const int past = 4 * ((hidden + 3) / 4);
      for (int j = hidden + 1; j <= past; ++j) {
        for (int i : {0, 2, 3}) netState.weightInHid[i][j] = j % 2 != 0 ? -0.0f : nan;
      }
      for (int j = 0; j <= hidden; ++j) netState.weightHidOut[j][3] = -0.0f;
      NetState plainNet = netState, fastNet = netState;
      for (int step = 0; step < 3; ++step) {
        StepBoth(plainNet, fastNet, 1);
        ASSERT_TRUE(nettest::SameBits(plainNet, fastNet)) << "step " << step;
      }
    }
  }
}

// An update is ((delta * rate) * a) + w with the product rounded to double
// before the sum. With these values, found by search, a fused product and
// sum would end one float step higher. One case per phase; in the second,
// the hidden error term comes out as 0.25 * (1 + 24u) after phase 1.
TEST_F(FastKernel, UpdatesRoundTheProductBeforeTheSum) {
  constexpr float u = 0x1p-23f;
  struct Case {
    const char* what;
    float teacher, hidden, input, hidOut;
  };
  const Case cases[] = {
      {"hidden-to-output weight", 1.5f + 24 * u, 1.0f - 216 * u, 0.0f, 0.5f},
      {"input-to-hidden weight", 4.5f, 0.5f, 1.0f - 216 * u, 0.5f + 75 * u / 2},
  };
  for (const Case& c : cases) {
    for (Kernel kernel : {Kernel::Plain, Kernel::Fast}) {
      SCOPED_TRACE(::testing::Message()
                   << c.what << (kernel == Kernel::Fast ? ", fast" : ", plain"));
      nettest::Configure(1, 1, 1, 1, 1.0f - 27 * u);
      netState.inputAct[1] = c.input;
      netState.hiddenAct[1] = c.hidden;
      netState.outputAct[1] = 0.5f;
      netState.teacherOut[1] = c.teacher;
      netState.weightHidOut[1][1] = c.hidOut;
      netState.weightInHid[1][1] = 0.5f;
      UseKernel(kernel);
      LearnPattern(netState);
      const float changed =
          c.input == 0.0f ? netState.weightHidOut[1][1] : netState.weightInHid[1][1];
      EXPECT_EQ(nettest::Bits(changed), nettest::Bits(0x1.7fff24p-1f));
    }
  }
}

}  // namespace
