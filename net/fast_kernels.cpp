// The vector kernels: propagation and learning with AVX2 and FMA, giving the
// bits of the plain kernels. Built for x86 only, and this file alone is
// compiled for AVX2 + FMA (net/CMakeLists.txt); network.cpp calls it only on
// a CPU that has both (fast_kernels_supported.cpp).
// Everything here has internal linkage except the entry points, so no
// AVX2-compiled copy of a shared inline function can reach the rest.
//
// How the bits are kept:
// - Receiving units sit in vector lanes: the weights are stored sender-major,
//   so the weights into units 1..n from one sender are contiguous. Each lane
//   runs the same chain of correctly rounded operations as the scalar code.
// - Forward sums: one single-precision fused multiply-add per term, as in
//   std::fma on floats. Error terms, updates and the sigmoid: double lanes.
// - Each error term is computed once per unit (it cannot change within its
//   phase) and kept in double.
// - A term whose input activation is zero is skipped where the result is
//   provably the same: in a sum that starts at +0 the sum is never -0, so
//   adding 0 * w changes nothing as long as w is finite; an update
//   w + (delta * 0) keeps w unless w is -0 or delta is not finite (or w is
//   a signalling NaN, which no arithmetic produces). The kernels check these
//   conditions (on all rows at once, cheaper than picking the skipped ones)
//   and otherwise do the full work.
#include <immintrin.h>

#include <cstdint>

#include "net/exp_kernel.h"
#include "net/kernels.h"

namespace {

struct AvxOps {
  using Real = __m256d;
  static Real Constant(double c) { return _mm256_set1_pd(c); }
  static Real Add(Real a, Real b) { return _mm256_add_pd(a, b); }
  static Real Sub(Real a, Real b) { return _mm256_sub_pd(a, b); }
  static Real Mul(Real a, Real b) { return _mm256_mul_pd(a, b); }
  static Real Fma(Real a, Real b, Real c) { return _mm256_fmadd_pd(a, b, c); }
  static Real FmaExact(Real a, Real b, Real c) { return Fma(a, b, c); }
  static Real FmaSmall(Real a, Real b, Real c) { return Fma(a, b, c); }
  static Real Reduced(Real r) { return r; }
  static Real Clamp(Real x, Real lo, Real hi) {
    x = _mm256_blendv_pd(x, lo, _mm256_cmp_pd(x, lo, _CMP_LT_OQ));
    return _mm256_blendv_pd(x, hi, _mm256_cmp_pd(x, hi, _CMP_GT_OQ));
  }
  static Real Exponent(Real biased) {
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(biased), 52));
  }
};

// 1 / (exp(-x) + 1) on four sums, as Sigmoid does on one.
__m256d Sigmoid4(__m256d x) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d negated = _mm256_xor_pd(x, _mm256_set1_pd(-0.0));
  return _mm256_div_pd(one, _mm256_add_pd(expkernel::Exp<AvxOps>(negated), one));
}

// Lane masks: the first n lanes (0..8, 0..4) selected.
const int32_t MaskSource[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
__m256i Mask8(int n) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(MaskSource + 8 - n));
}
__m128i Mask4(int n) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(MaskSource + 8 - n));
}

// Four floats from p, the first n of them (n = 4: a plain load).
__m128 Load4(const float* p, int n, __m128i mask) {
  return n == 4 ? _mm_loadu_ps(p) : _mm_maskload_ps(p, mask);
}
// The first n lanes of v to p. Masked stores are slow on some CPUs, so the
// partial case is made of 8- and 4-byte stores.
void Store4(float* p, __m128 v, int n) {
  switch (n) {
    case 4:
      _mm_storeu_ps(p, v);
      break;
    case 3:
      _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
      _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
      break;
    case 2:
      _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
      break;
    default:
      _mm_store_ss(p, v);
      break;
  }
}

// Bit i - 1 set for every input unit i in 1..inputs whose activation is not
// zero (a NaN counts as not zero).
uint64_t NonzeroInputs(const NetState& net, int inputs) {
  uint64_t bits = 0;
  const __m256 zero = _mm256_setzero_ps();
  for (int c = 0; c < (inputs + 7) / 8; ++c) {
    const __m256 a = _mm256_loadu_ps(&net.inputAct[1 + 8 * c]);
    const auto lanes =
        static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(a, zero, _CMP_NEQ_UQ)));
    bits |= static_cast<uint64_t>(lanes) << (8 * c);
  }
  return inputs == 64 ? bits : bits & ((uint64_t{1} << inputs) - 1);
}

uint64_t ZeroInputs(uint64_t nonzero, int inputs) {
  const uint64_t all = inputs == 64 ? ~uint64_t{0} : (uint64_t{1} << inputs) - 1;
  return ~nonzero & all;
}

int LowestBit(uint64_t bits) {
  return __builtin_ctzll(bits);
}

// ---------------------------------------------------------------------------
// Forward propagation. Receiving units in groups of 8 float lanes; the last
// group is masked to the units in use.

template <int Groups>
struct Layer {
  __m256 sum[Groups];
};

// The weights from sender row `w` into receivers 1 + 8g .. 8 + 8g.
template <int Groups>
__m256 Weights8(const float* w, int g, __m256i tailMask) {
  return g < Groups - 1 ? _mm256_loadu_ps(w + 8 * g) : _mm256_maskload_ps(w + 8 * g, tailMask);
}

// The same weights as bits for the checks on skipped rows, without masked
// loads: the last group is the window of the last 8 units (overlapping the
// one before), or with fewer than 8 units the whole group, whose lanes past
// the last unit (still inside the row) the caller masks off at the end.
template <int Groups>
__m256i WeightBits8(const float* w, int g, int units) {
  const int first = g < Groups - 1 || Groups == 1 ? 8 * g : units - 8;
  return _mm256_castps_si256(_mm256_loadu_ps(w + first));
}

// Writes Sigmoid of the first n sums to act[0..n-1], narrowed to float.
template <int Groups>
void StoreActivations(const Layer<Groups>& layer, int n, float* act) {
#pragma GCC unroll 8
  for (int g = 0; g < Groups; ++g) {
#pragma GCC unroll 8
    for (int half = 0; half < 2; ++half) {
      const int first = 8 * g + 4 * half;
      if (first >= n) return;
      const __m128 sums =
          half == 0 ? _mm256_castps256_ps128(layer.sum[g]) : _mm256_extractf128_ps(layer.sum[g], 1);
      const __m128 act4 = _mm256_cvtpd_ps(Sigmoid4(_mm256_cvtps_pd(sums)));
      const int count = n - first < 4 ? n - first : 4;
      Store4(act + first, act4, count);
    }
  }
}

// Hidden sums, skipping the rows of zero inputs.
template <int Groups>
void HiddenLayer(const NetState& net, int inputs, int hidden, Layer<Groups>& layer) {
  const __m256i tailMask = Mask8(hidden - 8 * (Groups - 1));
  // Bias row first: 1.0 * w + 0.0, as in the scalar sum.
  const __m256 bias = _mm256_set1_ps(net.inputAct[0]);
#pragma GCC unroll 8
  for (int g = 0; g < Groups; ++g) {
    layer.sum[g] = _mm256_fmadd_ps(bias, Weights8<Groups>(&net.weightInHid[0][1], g, tailMask),
                                   _mm256_setzero_ps());
  }
  for (uint64_t m = NonzeroInputs(net, inputs); m != 0; m &= m - 1) {
    const int i = LowestBit(m) + 1;
    const __m256 a = _mm256_set1_ps(net.inputAct[i]);
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
      layer.sum[g] =
          _mm256_fmadd_ps(a, Weights8<Groups>(&net.weightInHid[i][1], g, tailMask), layer.sum[g]);
    }
  }
}

// Loads as the type of the second argument (__m256 or __m256i).
__m256 LoadAs(const float* p, __m256) {
  return _mm256_loadu_ps(p);
}
__m256i LoadAs(const float* p, __m256i) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__m256 LoadAlignedAs(const float* p, __m256) {
  return _mm256_load_ps(p);
}
__m256i LoadAlignedAs(const float* p, __m256i) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}
__m256 Masked(__m256 v, __m256i mask) {
  return _mm256_and_ps(v, _mm256_castsi256_ps(mask));
}
__m256i Masked(__m256i v, __m256i mask) {
  return _mm256_and_si256(v, mask);
}

// The checks on skipped rows fold every weight of rows 1..inputs of
// weightInHid into a few vector accumulators, all rows at once, which is
// cheaper than picking the skipped ones. With more than 8 hidden units they
// read the rows as one stretch of memory in aligned vectors: from just before
// weightInHid[1][1] to weightInHid[inputs][hidden], the last vector ending
// exactly there. The stretch also holds entries no unit uses (column 0, the
// columns past the last unit, a little of rows 0 and 1); the folds are such
// that an entry can only make a check fail, which costs the full computation
// but never a bit. With up to 8 units, one vector per row, the lanes past the
// last unit cleared at the end (+0 passes both checks). `fold(acc, v)`
// returns the new accumulator; it also joins two accumulators. Vec is
// __m256 or __m256i, as the fold works on floats or on their bits.
template <class Vec, class Fold>
Vec FoldWeightRows(const NetState& net, int inputs, int hidden, Vec start, Fold fold) {
  constexpr int Lanes = 8;
  Vec acc[Lanes];
#pragma GCC unroll 8
  for (int u = 0; u < Lanes; ++u) acc[u] = start;
  if (hidden <= 8) {
    int i = 1;
    for (; i + 3 <= inputs; i += 4) {
#pragma GCC unroll 4
      for (int u = 0; u < 4; ++u) acc[u] = fold(acc[u], LoadAs(&net.weightInHid[i + u][1], start));
    }
    for (; i <= inputs; ++i) acc[0] = fold(acc[0], LoadAs(&net.weightInHid[i][1], start));
#pragma GCC unroll 4
    for (int u = 1; u < 4; ++u) acc[0] = fold(acc[0], acc[u]);
    return Masked(acc[0], Mask8(hidden));
  }
  constexpr int Row = MaxHidden + 1;
  const float* all = &net.weightInHid[0][0];
  const float* end = all + Row * inputs + hidden + 1;
  // Back from weightInHid[1][1] to a 32-byte boundary: at most 7 floats,
  // still inside the array.
  const float* p = all + Row + 1;
  p -= (reinterpret_cast<uintptr_t>(p) % 32) / sizeof(float);
  const auto vectors = static_cast<int>((end - p) / Lanes);
  int v = 0;
  for (; v + Lanes <= vectors; v += Lanes) {
#pragma GCC unroll 8
    for (int u = 0; u < Lanes; ++u) {
      acc[u] = fold(acc[u], LoadAlignedAs(p + Lanes * (v + u), start));
    }
  }
  for (; v < vectors; ++v) acc[0] = fold(acc[0], LoadAlignedAs(p + Lanes * v, start));
  acc[1] = fold(acc[1], LoadAs(end - Lanes, start));
#pragma GCC unroll 8
  for (int u = 1; u < Lanes; ++u) acc[0] = fold(acc[0], acc[u]);
  return acc[0];
}

// True when skipping the rows of zero inputs kept the bits: every weight in
// them is finite. A sum is finite only if every term is (a sum of finite
// weights that overflows counts as not finite, on the safe side). A weight
// that is not finite on a nonzero input gives NaN either way, so the plain
// kernels then give the same answer.
bool SkippedRowsFinite(const NetState& net, int inputs, int hidden) {
  const __m256 sum = FoldWeightRows(net, inputs, hidden, _mm256_setzero_ps(),
                                    [](__m256 acc, __m256 w) { return _mm256_add_ps(acc, w); });
  // sum - sum is 0 where sum is finite, NaN elsewhere.
  const __m256 difference = _mm256_sub_ps(sum, sum);
  return _mm256_movemask_ps(_mm256_cmp_ps(difference, difference, _CMP_UNORD_Q)) == 0;
}

template <int Groups>
void OutputLayer(const NetState& net, int hidden, int outputs, Layer<Groups>& layer) {
  const __m256i tailMask = Mask8(outputs - 8 * (Groups - 1));
#pragma GCC unroll 8
  for (int g = 0; g < Groups; ++g) layer.sum[g] = _mm256_setzero_ps();
  for (int j = 0; j <= hidden; ++j) {  // bias term first
    const __m256 h = _mm256_set1_ps(net.hiddenAct[j]);
#pragma GCC unroll 8
    for (int g = 0; g < Groups; ++g) {
      layer.sum[g] =
          _mm256_fmadd_ps(h, Weights8<Groups>(&net.weightHidOut[j][1], g, tailMask), layer.sum[g]);
    }
  }
}

// Hidden activations, then output activations when `outputs` is set; false
// when the skipped rows need the full computation (the caller then runs the
// plain kernels, which overwrite everything written here). The check comes
// last so that it runs while the sums wait for their multiply-adds.
template <int HiddenGroups8>
bool Propagate(NetState& net, bool outputs) {
  const int inputs = netConfig.inputCount;
  const int hidden = netConfig.hiddenCount;
  Layer<HiddenGroups8> hiddenLayer;
  HiddenLayer<HiddenGroups8>(net, inputs, hidden, hiddenLayer);
  StoreActivations<HiddenGroups8>(hiddenLayer, hidden, &net.hiddenAct[1]);
  if (outputs) {
    const int count = netConfig.outputCount;
    if (count <= 8) {
      Layer<1> outputLayer;
      OutputLayer<1>(net, hidden, count, outputLayer);
      StoreActivations<1>(outputLayer, count, &net.outputAct[1]);
    } else {
      Layer<2> outputLayer;
      OutputLayer<2>(net, hidden, count, outputLayer);
      StoreActivations<2>(outputLayer, count, &net.outputAct[1]);
    }
  }
  return SkippedRowsFinite(net, inputs, hidden);
}

bool PropagateWith(NetState& net, bool outputs) {
  switch ((netConfig.hiddenCount + 7) / 8) {
    case 1:
      return Propagate<1>(net, outputs);
    case 2:
      return Propagate<2>(net, outputs);
    default:
      return Propagate<3>(net, outputs);
  }
}

// ---------------------------------------------------------------------------
// Learning. Units in groups of 4 double lanes.

constexpr int MaxOutputGroups = (MaxOutputs + 3) / 4;

// Lanes in use of group g among n units.
int LanesOf(int n, int g) {
  return n - 4 * g < 4 ? n - 4 * g : 4;
}

// w[0..3] := (deltaRate * a) + w, the first `lanes` of them.
inline void Update4(float* w, __m256d deltaRate, __m256d a, int lanes) {
  const __m256d old = _mm256_cvtps_pd(Load4(w, lanes, Mask4(lanes)));
  Store4(w, _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(deltaRate, a), old)), lanes);
}

// Phase 2 for sender row i: w := (hiddenDelta * rate) * a_i + w.
template <int Groups>
inline void UpdateInputRow(NetState& net, int i, int lastLanes, const __m256d* deltaRate) {
  const __m256d a = _mm256_set1_pd(net.inputAct[i]);
#pragma GCC unroll 8
  for (int g = 0; g < Groups; ++g) {
    Update4(&net.weightInHid[i][1 + 4 * g], deltaRate[g], a, g < Groups - 1 ? 4 : lastLanes);
  }
}

// Marks in found[g] the lanes of row i of weightInHid that hold -0 (groups
// of 8 as WeightBits8 reads them; AnyMarked masks the lanes not in use).
template <int Groups8>
inline void MarkNegativeZeros(const NetState& net, int i, int hidden, __m256i* found) {
  const __m256i negativeZero = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
#pragma GCC unroll 8
  for (int g = 0; g < Groups8; ++g) {
    const __m256i bits = WeightBits8<Groups8>(&net.weightInHid[i][1], g, hidden);
    found[g] = _mm256_or_si256(found[g], _mm256_cmpeq_epi32(bits, negativeZero));
  }
}

template <int Groups8>
inline bool AnyMarked(const __m256i* found, __m256i tailMask) {
  __m256i any = Groups8 == 1 ? _mm256_and_si256(found[0], tailMask) : found[0];
#pragma GCC unroll 8
  for (int g = 1; g < Groups8; ++g) any = _mm256_or_si256(any, found[g]);
  return !_mm256_testz_si256(any, any);
}

// True when no weight in rows 1..inputs of weightInHid is -0 (an unused
// entry of -0 counts too, on the safe side), so that skipping the rows of
// zero inputs in phase 2 keeps every bit. As 32-bit integers, -0 is the smallest of all, so it is
// there exactly when the smallest is.
bool NoNegativeZeros(const NetState& net, int inputs, int hidden) {
  const __m256i smallest =
      FoldWeightRows(net, inputs, hidden, _mm256_setzero_si256(),
                     [](__m256i acc, __m256i w) { return _mm256_min_epi32(acc, w); });
  const __m256i negativeZero = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
  const __m256i found = _mm256_cmpeq_epi32(smallest, negativeZero);
  return _mm256_testz_si256(found, found) != 0;
}

// Phase 2 for every row: the bias row, the rows of nonzero inputs, and the
// rows of zero inputs unless skipping them keeps the bits (`skipZeroRows`);
// rows holding -0 are found one by one when `noNegativeZeros` is false.
template <int Groups>
void UpdateInputWeights(NetState& net, int inputs, int hidden, const __m256d* deltaRate,
                        bool skipZeroRows, bool noNegativeZeros) {
  const int lastLanes = LanesOf(hidden, Groups - 1);
  UpdateInputRow<Groups>(net, 0, lastLanes, deltaRate);
  if (!skipZeroRows) {
    for (int i = 1; i <= inputs; ++i) UpdateInputRow<Groups>(net, i, lastLanes, deltaRate);
    return;
  }
  // Rows are independent of each other, so their order does not matter.
  const uint64_t nonzero = NonzeroInputs(net, inputs);
  for (uint64_t m = nonzero; m != 0; m &= m - 1) {
    UpdateInputRow<Groups>(net, LowestBit(m) + 1, lastLanes, deltaRate);
  }
  if (noNegativeZeros) return;
  constexpr int Groups8 = (Groups + 1) / 2;
  const __m256i tailMask = Mask8(hidden - 8 * (Groups8 - 1));
  for (uint64_t m = ZeroInputs(nonzero, inputs); m != 0; m &= m - 1) {
    const int i = LowestBit(m) + 1;
    __m256i row[Groups8];
#pragma GCC unroll 8
    for (int g = 0; g < Groups8; ++g) row[g] = _mm256_setzero_si256();
    MarkNegativeZeros<Groups8>(net, i, hidden, row);
    if (AnyMarked<Groups8>(row, tailMask)) UpdateInputRow<Groups>(net, i, lastLanes, deltaRate);
  }
}

// Phase 1 on rows firstRow .. firstRow + 3 (the first `rows` of them stored)
// and outputs 4g + 1 .. 4g + lanes (Full: all four): w := (delta * rate) * h
// + w. The new weights, transposed and widened, go to column[4g + c][b].
template <bool Full, int Groups>
inline void UpdateBlock(NetState& net, int firstRow, int rows, int g, int lanes, __m256d deltaRate,
                        const __m256d* h, __m256d (*column)[Groups], int b) {
  const __m128i mask = Mask4(lanes);
  __m128 row[4];
#pragma GCC unroll 8
  for (int r = 0; r < 4; ++r) {
    float* w = &net.weightHidOut[firstRow + r][1 + 4 * g];
    const __m256d old = _mm256_cvtps_pd(Full ? _mm_loadu_ps(w) : _mm_maskload_ps(w, mask));
    row[r] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(deltaRate, h[r]), old));
    if (r < rows) {
      if (Full) {
        _mm_storeu_ps(w, row[r]);
      } else {
        Store4(w, row[r], lanes);
      }
    }
  }
  _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
#pragma GCC unroll 8
  for (int c = 0; c < 4; ++c) column[4 * g + c][b] = _mm256_cvtps_pd(row[c]);
}

// The whole learning step for Groups = ceil(hiddenCount / 4).
template <int Groups>
void LearnWith(NetState& net) {
  const int inputs = netConfig.inputCount;
  const int hidden = netConfig.hiddenCount;
  const int outputs = netConfig.outputCount;
  const int outputGroups = (outputs + 3) / 4;
  const __m256d rate = _mm256_set1_pd(netConfig.learningRate);
  const __m256d one = _mm256_set1_pd(1.0);

  // Output error terms ((1 - o) * o) * (t - o), and times the learning rate.
  __m256d outDelta[MaxOutputGroups], outDeltaRate[MaxOutputGroups];
  alignas(32) double outDeltaOf[4 * MaxOutputGroups];  // by k - 1
  for (int g = 0; g < outputGroups; ++g) {
    const int lanes = LanesOf(outputs, g);
    const __m128i mask = Mask4(lanes);
    const __m256d o = _mm256_cvtps_pd(Load4(&net.outputAct[1 + 4 * g], lanes, mask));
    const __m256d t = _mm256_cvtps_pd(Load4(&net.teacherOut[1 + 4 * g], lanes, mask));
    outDelta[g] = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, o), o), _mm256_sub_pd(t, o));
    outDeltaRate[g] = _mm256_mul_pd(outDelta[g], rate);
    _mm256_store_pd(&outDeltaOf[4 * g], outDelta[g]);
  }

  // Phase 1: the bias row, then the hidden rows four at a time. Each block of
  // 4 x 4 new weights is also transposed, so that column[k][b] holds the new
  // weights from hidden units 4b + 1 .. 4b + 4 into output k + 1, as the
  // floats just stored, widened.
  {
    const __m256d h = _mm256_set1_pd(net.hiddenAct[0]);
    for (int g = 0; g < outputGroups; ++g) {
      Update4(&net.weightHidOut[0][1 + 4 * g], outDeltaRate[g], h, LanesOf(outputs, g));
    }
  }
  __m256d column[MaxOutputs + 3][Groups];
#pragma GCC unroll 8
  for (int b = 0; b < Groups; ++b) {
    const int firstRow = 4 * b + 1;
    // Rows past the last unit (in the last block only): computed, not stored.
    const int rows = b < Groups - 1 ? 4 : LanesOf(hidden, b);
    __m256d h[4];
#pragma GCC unroll 8
    for (int r = 0; r < 4; ++r) h[r] = _mm256_set1_pd(net.hiddenAct[firstRow + r]);
    // The groups of four outputs first, then the rest, so that only the
    // last group needs partial loads and stores.
    const int fullGroups = outputs / 4;
    for (int g = 0; g < fullGroups; ++g) {
      UpdateBlock<true, Groups>(net, firstRow, rows, g, 4, outDeltaRate[g], h, column, b);
    }
    if (outputs % 4 != 0) {
      UpdateBlock<false, Groups>(net, firstRow, rows, fullGroups, outputs % 4,
                                 outDeltaRate[fullGroups], h, column, b);
    }
  }

  // Independent of what follows, so it runs while the chains below wait.
  const bool noNegativeZeros = NoNegativeZeros(net, inputs, hidden);

  // Hidden error sums over k = 1..outputs, one chain per block of four
  // hidden units, the chains side by side: s := fma(delta_k, w_jk, s),
  // rounded to float after every term.
  __m256d sum[Groups];
#pragma GCC unroll 8
  for (int b = 0; b < Groups; ++b) sum[b] = _mm256_setzero_pd();
  for (int k = 0; k < outputs; ++k) {
    const __m256d delta = _mm256_broadcast_sd(&outDeltaOf[k]);
#pragma GCC unroll 8
    for (int b = 0; b < Groups; ++b) {
      sum[b] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_fmadd_pd(delta, column[k][b], sum[b])));
    }
  }

  // Hidden error terms ((1 - h) * h) * s, times the learning rate; skipping
  // zero inputs needs them finite.
  __m256d hiddenRate[Groups];
  __m256d notFinite = _mm256_setzero_pd();
  const __m256d infinity = _mm256_set1_pd(__builtin_inf());
#pragma GCC unroll 8
  for (int b = 0; b < Groups; ++b) {
    const __m256d h = _mm256_cvtps_pd(_mm_loadu_ps(&net.hiddenAct[4 * b + 1]));
    const __m256d delta = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, h), h), sum[b]);
    hiddenRate[b] = _mm256_mul_pd(delta, rate);
    // Lanes past the last unit hold values nobody uses; only the others count.
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), hiddenRate[b]);
    const __m256d bad = _mm256_cmp_pd(magnitude, infinity, _CMP_NLT_UQ);
    const __m256d inUse = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(Mask4(LanesOf(hidden, b))));
    notFinite = _mm256_or_pd(notFinite, _mm256_and_pd(bad, inUse));
  }

  // Phase 2: input-to-hidden weights.
  UpdateInputWeights<Groups>(net, inputs, hidden, hiddenRate,
                             _mm256_testz_pd(notFinite, notFinite) != 0, noNegativeZeros);
}

// The kernels are written for the sizes the data model allows.
bool SizesInRange() {
  return netConfig.inputCount >= 1 && netConfig.inputCount <= MaxInputs &&
         netConfig.hiddenCount >= 1 && netConfig.hiddenCount <= MaxHidden &&
         netConfig.outputCount >= 1 && netConfig.outputCount <= MaxOutputs;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points.

void fast::PropagateHidden(NetState& net) {
  if (!SizesInRange() || !PropagateWith(net, false)) plain::PropagateHidden(net);
}

void fast::PropagateOutput(NetState& net) {
  if (!SizesInRange() || !PropagateWith(net, true)) plain::PropagateOutput(net);
}

void fast::PresentPattern(NetState& net, const PatternTable& table, int16_t p) {
  const int inputs = netConfig.inputCount;
  const int outputs = netConfig.outputCount;
  const float* cell = table[p];
  // Eight cells per move, so that the loads of the hidden layer find the
  // activations in the stores that wrote them.
  int c = 1;
  for (; c + 7 <= inputs; c += 8) _mm256_storeu_ps(&net.inputAct[c], _mm256_loadu_ps(&cell[c]));
  for (; c <= inputs; ++c) net.inputAct[c] = cell[c];
  for (int k = 1; k <= outputs; ++k) net.teacherOut[k] = cell[inputs + k];
  fast::PropagateOutput(net);
}

void fast::LearnPattern(NetState& net) {
  if (!SizesInRange()) {
    plain::LearnPattern(net);
    return;
  }
  switch ((netConfig.hiddenCount + 3) / 4) {
    case 1:
      LearnWith<1>(net);
      break;
    case 2:
      LearnWith<2>(net);
      break;
    case 3:
      LearnWith<3>(net);
      break;
    case 4:
      LearnWith<4>(net);
      break;
    default:
      LearnWith<5>(net);
      break;
  }
}

void fast::Exp4(const double in[4], double out[4]) {
  _mm256_storeu_pd(out, expkernel::Exp<AvxOps>(_mm256_loadu_pd(in)));
}
