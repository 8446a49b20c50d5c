// Prints, as hex bits, what the network arithmetic gives: the fused
// multiply-adds on the table of hard cases and on random triples of every
// kind, the exponential, the example letters' weights after training and a
// table of random networks after training, each with the plain and the fast
// kernels. Built natively and for WebAssembly; the two printouts must be
// identical (sameness_check.sh compares them).
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "net/bits.h"
#include "net/exponential.h"
#include "net/fused.h"
#include "net/kernels.h"
#include "net/network.h"
#include "net/tests/fma_cases.h"
#include "net/tests/sigmoid_cases.h"
#include "net/tests/wasm/vector_fma.h"
#include "patterns/patterns.h"

namespace {

// Which NaN an operation returns is not fixed by IEEE: every NaN prints as one.
uint32_t Bits(float x) {
  return x != x ? 0x7fc00000u : BitCast<uint32_t>(x);
}
uint64_t Bits(double x) {
  return x != x ? 0x7ff8000000000000u : BitCast<uint64_t>(x);
}

// FNV-1a over 64-bit words, for the long lists.
struct Hash {
  uint64_t value = 0xcbf29ce484222325u;
  void Add(uint64_t word) {
    for (int byte = 0; byte < 8; ++byte) {
      value = (value ^ ((word >> (8 * byte)) & 0xff)) * 0x100000001b3u;
    }
  }
};

constexpr int TriplesPerKind = 300000;

template <class T, size_t N>
void PrintVectorCases(const char* name, const fmacases::Case<T> (&cases)[N], bool shortcut) {
  for (size_t n = 0; n < N; ++n) {
    // Each case in both lanes, beside its neighbour in the table.
    const auto& x = cases[n];
    const auto& y = cases[(n + 1) % N];
    const T a[2] = {x.a, y.a}, b[2] = {x.b, y.b}, c[2] = {x.c, y.c};
    T out[2], swapped[2];
    const T a2[2] = {y.a, x.a}, b2[2] = {y.b, x.b}, c2[2] = {y.c, x.c};
    if (shortcut) {
      vectorfma::FmaShortcut(a, b, c, out);
      vectorfma::FmaShortcut(a2, b2, c2, swapped);
    } else {
      vectorfma::Fma(a, b, c, out);
      vectorfma::Fma(a2, b2, c2, swapped);
    }
    std::printf("%s %s %-45s %016" PRIx64 " %016" PRIx64 "\n", name,
                shortcut ? "shortcut" : "vector  ", x.what, static_cast<uint64_t>(Bits(out[0])),
                static_cast<uint64_t>(Bits(swapped[1])));
  }
}

template <class T, class Make>
void PrintVectorRandom(const char* name, const char* kindName, uint64_t seed, Make make,
                       bool shortcut) {
  fmacases::Random r{seed};
  Hash hash;
  for (int n = 0; n < TriplesPerKind; n += 2) {
    const auto first = make(r);
    const auto second = make(r);
    const T a[2] = {first.a, second.a}, b[2] = {first.b, second.b}, c[2] = {first.c, second.c};
    T out[2];
    if (shortcut) {
      vectorfma::FmaShortcut(a, b, c, out);
    } else {
      vectorfma::Fma(a, b, c, out);
    }
    hash.Add(Bits(out[0]));
    hash.Add(Bits(out[1]));
  }
  std::printf("%s %s random: %-33s %016" PRIx64 "\n", name, shortcut ? "shortcut" : "vector  ",
              kindName, hash.value);
}

void PrintVectorFusedMulAdds() {
  for (bool shortcut : {false, true}) {
    PrintVectorCases("fmaf", fmacases::FloatCases, shortcut);
    PrintVectorCases("fma ", fmacases::DoubleCases, shortcut);
    for (int kind = 0; kind < fmacases::FloatKinds; ++kind) {
      PrintVectorRandom<float>(
          "fmaf", fmacases::FloatKindNames[kind], 5000 + kind,
          [kind](fmacases::Random& r) { return fmacases::FloatTriple(r, kind); }, shortcut);
    }
    for (int kind = 0; kind < fmacases::DoubleKinds; ++kind) {
      PrintVectorRandom<double>(
          "fma ", fmacases::DoubleKindNames[kind], 6000 + kind,
          [kind](fmacases::Random& r) { return fmacases::DoubleTriple(r, kind); }, shortcut);
    }
  }
}

void PrintFusedMulAdds() {
  for (const auto& c : fmacases::FloatCases) {
    std::printf("fmaf %-52s %08" PRIx32 "\n", c.what, Bits(FusedMulAdd(c.a, c.b, c.c)));
  }
  for (const auto& c : fmacases::DoubleCases) {
    std::printf("fma  %-52s %016" PRIx64 "\n", c.what, Bits(FusedMulAdd(c.a, c.b, c.c)));
  }
  for (int kind = 0; kind < fmacases::FloatKinds; ++kind) {
    fmacases::Random r{static_cast<uint64_t>(kind) + 1000};
    Hash hash;
    for (int n = 0; n < TriplesPerKind; ++n) {
      const auto t = fmacases::FloatTriple(r, kind);
      hash.Add(Bits(FusedMulAdd(t.a, t.b, t.c)));
    }
    std::printf("fmaf random: %-40s %016" PRIx64 "\n", fmacases::FloatKindNames[kind], hash.value);
  }
  for (int kind = 0; kind < fmacases::DoubleKinds; ++kind) {
    fmacases::Random r{static_cast<uint64_t>(kind) + 2000};
    Hash hash;
    for (int n = 0; n < TriplesPerKind; ++n) {
      const auto t = fmacases::DoubleTriple(r, kind);
      hash.Add(Bits(FusedMulAdd(t.a, t.b, t.c)));
    }
    std::printf("fma  random: %-40s %016" PRIx64 "\n", fmacases::DoubleKindNames[kind], hash.value);
  }
}

// Exp, scalar and four at a time, over the sums a network meets (every
// float step in -20..20 at a coarse grid, and random floats) and the whole
// double range.
void PrintExponentials() {
  Hash floats, floats4, doubles, doubles4;
  fmacases::Random r{3000};
  for (int n = 0; n < 200000; n += 4) {
    double in[4], out[4];
    for (int m = 0; m < 4; ++m) in[m] = -20.0 + 40.0 * (n + m) / 200000.0;
    for (int m = 0; m < 4; ++m) in[m] = static_cast<float>(in[m]);
    fast::Exp4(in, out);
    for (int m = 0; m < 4; ++m) floats.Add(Bits(Exp(in[m]))), floats4.Add(Bits(out[m]));
    for (int m = 0; m < 4; ++m) in[m] = fmacases::RandomDouble(r, r.Between(-60, 10), 52);
    fast::Exp4(in, out);
    for (int m = 0; m < 4; ++m) doubles.Add(Bits(Exp(in[m]))), doubles4.Add(Bits(out[m]));
  }
  std::printf("exp  float sums %016" PRIx64 " %016" PRIx64 "\n", floats.value, floats4.value);
  std::printf("exp  doubles    %016" PRIx64 " %016" PRIx64 "\n", doubles.value, doubles4.value);
}

void Configure(int width, int height, int hidden, int outputs, float rate, int patternCount);

// The sigmoid as the hidden layer computes it, on every 1021st float and on
// sums where the quick sigmoid of the SIMD128 kernels flags its result: a 1 x 1 grid whose input is
// 0, so that each hidden sum is its bias weight alone, 20 at a time. Natively the fast kernels give
// Sigmoid's bits; in the browser build the quick sigmoid with its fallback.
void PrintSigmoids() {
  Configure(1, 1, MaxHidden, 1, 0.5f, 1);
  UseKernel(Kernel::Fast);
  Hash spread, aimed;
  int filled = 0, aimedCount = 0;
  const auto flush = [&filled](Hash& hash) {
    for (int j = filled + 1; j <= MaxHidden; ++j) netState.weightInHid[0][j] = 0.0f;
    PropagateHidden(netState);
    for (int j = 1; j <= filled; ++j) hash.Add(Bits(netState.hiddenAct[j]));
    filled = 0;
  };
  const auto add = [&](float x, Hash& hash) {
    netState.weightInHid[0][++filled] = x;
    if (filled == MaxHidden) flush(hash);
  };
  for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 1021) {
    add(BitCast<float>(static_cast<uint32_t>(bits)), spread);
  }
  flush(spread);
  // The sums the quick sigmoid flags although in range, and their
  // neighbours, of which the nearest may or may not be flagged.
  for (uint32_t bits : sigmoidcases::FlaggedInRange) {
    for (uint32_t near = bits - 3; near != bits + 4; ++near) {
      add(BitCast<float>(near), aimed);
      ++aimedCount;
    }
  }
  flush(aimed);
  std::printf("sigmoid spread %016" PRIx64 "\n", spread.value);
  std::printf("sigmoid flagged and around (%d) %016" PRIx64 "\n", aimedCount, aimed.value);
}

void Configure(int width, int height, int hidden, int outputs, float rate, int patternCount) {
  netConfig = NetConfig{};
  netConfig.patternCount = static_cast<int16_t>(patternCount);
  netConfig.gridWidth = static_cast<int16_t>(width);
  netConfig.gridHeight = static_cast<int16_t>(height);
  netConfig.inputCount = static_cast<int16_t>(width * height);
  netConfig.hiddenCount = static_cast<int16_t>(hidden);
  netConfig.outputCount = static_cast<int16_t>(outputs);
  netConfig.learningRate = rate;
  std::memset(&netState, 0, sizeof netState);
  std::memset(&patterns, 0, sizeof patterns);
  netState.inputAct[0] = 1.0f;
  netState.hiddenAct[0] = 1.0f;
}

// Epochs 0..lastEpoch, every pattern presented and learned in turn, as the
// training run does.
void Train(int lastEpoch) {
  for (int e = 0; e <= lastEpoch; ++e) {
    for (int16_t p = 1; p <= netConfig.patternCount; ++p) {
      PresentPattern(netState, patterns, p);
      LearnPattern(netState);
    }
  }
}

// Epochs 0..lastEpoch through a pointer, so that the WebAssembly optimiser
// cannot inline the kernels into a long-running caller.
void (*volatile trainChunk)(int) = Train;

const char* KernelName(Kernel kernel) {
  return kernel == Kernel::Fast ? "fast " : "plain";
}

// The README's example: the letters A, B, F and R on a 5 x 8 grid, 4 outputs,
// 6 hidden units, 600 epochs, rate 0.5, the program's start weights. Every
// weight and activation in use, printed.
void PrintExampleLetters(Kernel kernel) {
  Configure(5, 8, 6, 4, 0.5f, 4);
  ResetRandom();
  InitWeights(netState);
  InitPatternTable();
  UseKernel(kernel);
  Train(600);
  const char* name = KernelName(kernel);
  for (int i = 0; i <= 40; ++i) {
    std::printf("example %s input %2d:", name, i);
    for (int j = 1; j <= 6; ++j) std::printf(" %08" PRIx32, Bits(netState.weightInHid[i][j]));
    std::printf("\n");
  }
  for (int j = 0; j <= 6; ++j) {
    std::printf("example %s hidden %d:", name, j);
    for (int k = 1; k <= 4; ++k) std::printf(" %08" PRIx32, Bits(netState.weightHidOut[j][k]));
    std::printf("\n");
  }
  for (int16_t p = 1; p <= 4; ++p) {
    PresentPattern(netState, patterns, p);
    std::printf("example %s answers %d:", name, p);
    for (int k = 1; k <= 4; ++k) std::printf(" %08" PRIx32, Bits(netState.outputAct[k]));
    std::printf("\n");
  }
}

// The worked learning examples, with the answers worked out by hand: one
// input, hidden and output unit, every weight 0.0. A line says "right" or
// shows the bits, so that wasm and native agree only when both are right.
void PrintWorkedExamples(Kernel kernel) {
  struct Example {
    float cell, teacher, rate;
    float hidOutBias, hidOut, inHidBias, inHid;
  };
  const Example examples[] = {
      {1.0f, 1.0f, 1.0f, 0.125f, 0.0625f, 0.001953125f, 0.001953125f},
      {0.0f, 1.0f, 1.0f, 0.125f, 0.0625f, 0.001953125f, 0.0f},
      {1.0f, 0.0f, 0.5f, -0.0625f, -0.03125f, 0.00048828125f, 0.00048828125f}};
  for (const Example& x : examples) {
    Configure(1, 1, 1, 1, x.rate, 1);
    patterns[1][1] = x.cell;
    patterns[1][2] = x.teacher;
    UseKernel(kernel);
    PresentPattern(netState, patterns, 1);
    const bool half = netState.hiddenAct[1] == 0.5f && netState.outputAct[1] == 0.5f;
    LearnPattern(netState);
    const float got[4] = {netState.weightHidOut[0][1], netState.weightHidOut[1][1],
                          netState.weightInHid[0][1], netState.weightInHid[1][1]};
    const float want[4] = {x.hidOutBias, x.hidOut, x.inHidBias, x.inHid};
    bool right = half;
    for (int n = 0; n < 4; ++n) right = right && Bits(got[n]) == Bits(want[n]);
    std::printf("worked example %s cell %g teacher %g rate %g:", KernelName(kernel), x.cell,
                x.teacher, x.rate);
    if (right) {
      std::printf(" right\n");
    } else {
      for (float w : got) std::printf(" %08" PRIx32, Bits(w));
      std::printf("\n");
    }
  }
}

// Random networks: sizes on both sides of every vector width, rates, epoch
// counts; random 0/1 patterns (the first with an empty grid) and random
// weights in [-0.5, 0.5), all from a fixed generator.
struct Network {
  int width, height, hidden, outputs, patterns, epochs;
  float rate;
};
const Network Networks[] = {
    {1, 1, 1, 1, 2, 200, 0.5f},  {3, 1, 3, 2, 3, 300, 1.0f},    {2, 4, 8, 8, 5, 200, 0.25f},
    {3, 3, 9, 9, 6, 150, 0.75f}, {4, 4, 16, 10, 10, 100, 0.5f}, {8, 8, 20, 10, 10, 100, 0.5f},
    {5, 8, 20, 4, 7, 200, 0.9f}, {8, 8, 1, 1, 4, 300, 0.1f},    {1, 1, 20, 10, 1, 300, 1.0f},
    {8, 7, 9, 3, 8, 150, 0.0f},  {6, 5, 16, 9, 9, 100, 0.6f},   {7, 6, 13, 5, 10, 120, 0.33f},
    {8, 8, 17, 7, 10, 80, 1.0f}, {2, 2, 4, 4, 4, 500, 0.05f},   {5, 5, 12, 6, 6, 200, 0.8f},
};

void PrintRandomNetworks(Kernel kernel) {
  uint64_t seed = 4000;
  for (const Network& n : Networks) {
    Configure(n.width, n.height, n.hidden, n.outputs, n.rate, n.patterns);
    fmacases::Random r{seed++};
    for (int p = 1; p <= n.patterns; ++p) {
      for (int c = 1; c <= netConfig.inputCount + n.outputs; ++c) {
        patterns[p][c] =
            (p == 1 && c <= netConfig.inputCount) || (r.Next() >> 63) == 0 ? 0.0f : 1.0f;
      }
    }
    // 24 random bits as a fraction: exact in a float.
    const auto weight = [&r] { return static_cast<float>(r.Next() >> 40) * 0x1p-24f - 0.5f; };
    for (int i = 0; i <= netConfig.inputCount; ++i) {
      for (int j = 1; j <= n.hidden; ++j) netState.weightInHid[i][j] = weight();
    }
    for (int j = 0; j <= n.hidden; ++j) {
      for (int k = 1; k <= n.outputs; ++k) netState.weightHidOut[j][k] = weight();
    }
    UseKernel(kernel);
    Train(n.epochs);
    Hash hash;
    uint32_t words[sizeof netState / 4];
    std::memcpy(words, &netState, sizeof words);
    for (uint32_t word : words) hash.Add(word);
    std::printf("network %s %dx%d grid, %2d hidden, %2d outputs, %2d patterns, rate %08" PRIx32
                ", %3d epochs: %016" PRIx64 "\n",
                KernelName(kernel), n.width, n.height, n.hidden, n.outputs, n.patterns,
                Bits(n.rate), n.epochs, hash.value);
  }
}

// Hashes the whole state, every NaN as one.
uint64_t StateHash(const NetState& net) {
  Hash hash;
  float values[sizeof net / sizeof(float)];
  std::memcpy(values, &net, sizeof values);
  for (float v : values) hash.Add(Bits(v));
  return hash.value;
}

// Values a real run never produces, where the kernels' shortcuts would
// change bits if their checks failed: -0 weights and weights that are not
// finite on zero inputs, odd inputs, huge weights, at a lane position that
// moves with the hidden count.
struct Odd {
  const char* what;
  void (*prepare)(NetState& net, int inputs, int hidden);
};
constexpr float Inf = fmacases::FloatInf;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
const Odd Odds[] = {
    {"nothing odd", [](NetState&, int, int) {}},
    {"-0 in the last unit", [](NetState& n, int i, int h) { n.weightInHid[i][h] = -0.0f; }},
    {"-0 rows",
     [](NetState& n, int i, int h) {
       for (int j = 1; j <= h; ++j) n.weightInHid[i][j] = n.weightInHid[1][j] = -0.0f;
     }},
    {"+inf in the last unit", [](NetState& n, int i, int h) { n.weightInHid[i][h] = Inf; }},
    {"-inf in the first unit", [](NetState& n, int i, int) { n.weightInHid[i][1] = -Inf; }},
    {"NaN in the middle unit",
     [](NetState& n, int i, int h) { n.weightInHid[i][(h + 1) / 2] = NaN; }},
    {"NaN hidden-to-output weight", [](NetState& n, int, int h) { n.weightHidOut[h][1] = NaN; }},
    {"huge hidden-to-output weights",
     [](NetState& n, int, int h) {
       n.weightHidOut[h][1] = 3e38f;
       n.weightHidOut[0][1] = 3e38f;
     }},
    {"zero hidden-to-output weight", [](NetState& n, int, int) { n.weightHidOut[1][1] = 0.0f; }},
    {"-0 and fractional inputs",
     [](NetState&, int i, int) {
       patterns[1][1] = -0.0f;
       patterns[1][i] = 0.375f;
     }},
};

void PrintOddNetworks(Kernel kernel) {
  struct Grid {
    int width, height;
  };
  for (Grid g : {Grid{1, 1}, Grid{2, 3}, Grid{3, 3}, Grid{8, 8}}) {
    for (int hidden : {1, 4, 7, 8, 9, 12, 16, 17, 20}) {
      for (const Odd& odd : Odds) {
        Configure(g.width, g.height, hidden, 3, 1.0f, 1);
        const int inputs = g.width * g.height;
        if (inputs > 1) patterns[1][1] = 1.0f;  // the last input stays 0
        patterns[1][inputs + 1] = 1.0f;
        ResetRandom();
        InitWeights(netState);
        odd.prepare(netState, inputs, hidden);
        UseKernel(kernel);
        for (int step = 0; step < 3; ++step) {
          PresentPattern(netState, patterns, 1);
          LearnPattern(netState);
        }
        std::printf("odd %s %dx%d grid, %2d hidden, %-30s %016" PRIx64 "\n", KernelName(kernel),
                    g.width, g.height, hidden, odd.what, StateHash(netState));
      }
    }
  }
}

// The largest run the dialogue allows, with the fast kernels: 10 patterns
// on an 8 x 8 grid (the start patterns), 20 hidden and 10 output units,
// epochs 0..32767, rate 0.5, the start weights.
void PrintLargestRun() {
  Configure(8, 8, 20, 10, 0.5f, 10);
  ResetRandom();
  InitWeights(netState);
  InitPatternTable();
  UseKernel(Kernel::Fast);
  constexpr int Chunk = 256;  // short calls: see largest_run.cpp
  for (int e = 0; e <= 32767; e += Chunk) trainChunk(Chunk - 1);
  std::printf("largest run, fast kernels: %016" PRIx64 "\n", StateHash(netState));
}

}  // namespace

int main() {
  PrintFusedMulAdds();
  PrintVectorFusedMulAdds();
  PrintExponentials();
  PrintSigmoids();
  for (Kernel kernel : {Kernel::Plain, Kernel::Fast}) {
    PrintWorkedExamples(kernel);
    PrintExampleLetters(kernel);
    PrintOddNetworks(kernel);
    PrintRandomNetworks(kernel);
  }
  PrintLargestRun();
  std::fflush(stdout);
  return 0;
}
