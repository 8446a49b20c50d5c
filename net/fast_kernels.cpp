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
//   std::fma on floats. When every input is 0 or 1 and the bias 1, the
//   product is exact and the term is the float sum s + w, one addition.
//   Error terms, updates and the sigmoid: double lanes.
// - Each error term is computed once per unit (it cannot change within its
//   phase) and kept in double.
// - A term whose input activation is zero is skipped where the result is
//   provably the same: in a sum that starts at +0 the sum is never -0, so
//   adding 0 * w changes nothing as long as w is finite; an update
//   w + (delta * 0) keeps w unless w is -0 or delta is not finite (or w is
//   a signalling NaN, which no arithmetic produces). The kernels check these
//   conditions (on all rows at once, cheaper than picking the skipped ones)
//   and otherwise do the full work.
// - Vectors never reach past the units in use in a row: the last group of
//   a layer is the window of the last units, overlapping the group before,
//   whose shared lanes come out the same since they run the same operations
//   on the same values; or, with fewer units than one vector, the lanes past
//   the last unit keep the bits they had (a blend with the old values).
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
  // max(lo, x) is lo when lo > x, else x (NaN included); min likewise: two
  // operations on the sigmoid's path instead of two compares and blends.
  static Real Clamp(Real x, Real lo, Real hi) { return _mm256_min_pd(hi, _mm256_max_pd(lo, x)); }
  static Real Exponent(Real biased) {
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(biased), 52));
  }
};

// 1 / (exp(-x) + 1) on four sums, as Sigmoid does on one.
[[gnu::always_inline]] inline __m256d Sigmoid4(__m256d x) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d negated = _mm256_xor_pd(x, _mm256_set1_pd(-0.0));
  return _mm256_div_pd(one, _mm256_add_pd(expkernel::Exp<AvxOps>(negated), one));
}

// Sigmoid of four float sums, narrowed to float.
[[gnu::always_inline]] inline __m128 Activations4(__m128 sums) {
  return _mm256_cvtpd_ps(Sigmoid4(_mm256_cvtps_pd(sums)));
}

// Lane masks: the first n lanes (0..8, 0..4) selected.
const int32_t MaskSource[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
__m256i Mask8(int n) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(MaskSource + 8 - n));
}
__m128i Mask4(int n) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(MaskSource + 8 - n));
}

// The first n lanes (1..4) of v to p, the others keeping what p holds;
// p[0..3] must lie in the array.
inline void StoreFirst(float* p, __m128 v, int n) {
  if (n < 4) v = _mm_blendv_ps(_mm_loadu_ps(p), v, _mm_castsi128_ps(Mask4(n)));
  _mm_storeu_ps(p, v);
}

// n floats (1..64) from src to dst, in vectors that stay inside both.
inline void CopyFloats(float* dst, const float* src, int n) {
  if (n >= 8) {
    int c = 0;
    for (; c + 8 <= n; c += 8) _mm256_storeu_ps(dst + c, _mm256_loadu_ps(src + c));
    if (c < n) _mm256_storeu_ps(dst + n - 8, _mm256_loadu_ps(src + n - 8));
  } else if (n >= 4) {
    _mm_storeu_ps(dst, _mm_loadu_ps(src));
    _mm_storeu_ps(dst + n - 4, _mm_loadu_ps(src + n - 4));
  } else {
    for (int c = 0; c < n; ++c) dst[c] = src[c];
  }
}

// The inputs of a step: bit i - 1 of `nonzero` set for every input unit i in
// 1..inputs whose activation is not zero (a NaN counts as not zero); `unit`
// when the bias is 1 and every input 0 or 1 (-0 counts as 0).
struct Inputs {
  uint64_t nonzero;
  bool unit;
};

uint64_t AllInputs(int inputs) {
  return inputs == 64 ? ~uint64_t{0} : (uint64_t{1} << inputs) - 1;
}

// `first` points at input 1 (64 floats readable from there).
Inputs ReadInputs(float bias, const float* first, int inputs) {
  uint64_t nonzero = 0, ones = 0;
  const __m256 zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f);
  for (int c = 0; c < (inputs + 7) / 8; ++c) {
    const __m256 a = _mm256_loadu_ps(first + 8 * c);
    const auto notZero =
        static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(a, zero, _CMP_NEQ_UQ)));
    const auto isOne = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_EQ_OQ)));
    nonzero |= static_cast<uint64_t>(notZero) << (8 * c);
    ones |= static_cast<uint64_t>(isOne) << (8 * c);
  }
  nonzero &= AllInputs(inputs);
  return {nonzero, bias == 1.0f && (nonzero & ~ones) == 0};
}

int LowestBit(uint64_t bits) {
  return __builtin_ctzll(bits);
}

// ---------------------------------------------------------------------------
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

// True when no weight in rows 1..inputs of weightInHid is -0 (an unused
// entry of -0 counts too, on the safe side), so that skipping the rows of
// zero inputs in phase 2 keeps every bit. As 32-bit integers, -0 is the
// smallest of all, so it is there exactly when the smallest is.
bool NoNegativeZeros(const NetState& net, int inputs, int hidden) {
  const __m256i smallest =
      FoldWeightRows(net, inputs, hidden, _mm256_setzero_si256(),
                     [](__m256i acc, __m256i w) { return _mm256_min_epi32(acc, w); });
  const __m256i negativeZero = _mm256_set1_epi32(static_cast<int32_t>(0x80000000u));
  const __m256i found = _mm256_cmpeq_epi32(smallest, negativeZero);
  return _mm256_testz_si256(found, found) != 0;
}

// ---------------------------------------------------------------------------
// Forward propagation. Receiving units in groups of 8 float lanes: groups
// 0..G-2 at units 1 + 8g .. 8 + 8g, the last one the window of the last 8
// units (with G = 1, units 1..8, which lie inside every row).

// Where group g of G starts among n units, 0-based.
template <int G>
inline int GroupStart(int g, int n) {
  return g < G - 1 ? 8 * g : G == 1 ? 0 : n - 8;
}

// Sigmoid of the n sums (groups as above) to act[0..n-1], narrowed to
// float, four at a time, never writing past act[n - 1] except, with n below
// 8, the old bits of act[n..7].
template <int G>
inline void StoreActivations(const __m256* sum, int n, float* act) {
#pragma GCC unroll 8
  for (int g = 0; g < G - 1; ++g) {
    _mm_storeu_ps(act + 8 * g, Activations4(_mm256_castps256_ps128(sum[g])));
    _mm_storeu_ps(act + 8 * g + 4, Activations4(_mm256_extractf128_ps(sum[g], 1)));
  }
  const __m256 last = sum[G - 1];
  if (G == 1) {
    StoreFirst(act, Activations4(_mm256_castps256_ps128(last)), n < 4 ? n : 4);
    if (n > 4) StoreFirst(act + 4, Activations4(_mm256_extractf128_ps(last, 1)), n - 4);
  } else {
    // Units n - 7 .. n; the low half only when the groups before leave
    // more than four units.
    if (n - 8 * (G - 1) > 4) _mm_storeu_ps(act + n - 8, Activations4(_mm256_castps256_ps128(last)));
    _mm_storeu_ps(act + n - 4, Activations4(_mm256_extractf128_ps(last, 1)));
  }
}

// Hidden sums over the bias row and the rows of nonzero inputs; with `Unit`
// inputs, additions.
template <int G, bool Unit>
inline void HiddenSums(const NetState& net, uint64_t nonzero, int hidden, __m256* sum) {
  const __m256 zero = _mm256_setzero_ps();
  const float* bias = &net.weightInHid[0][1];
  const __m256 biasAct = _mm256_set1_ps(net.inputAct[0]);
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) {
    const __m256 w = _mm256_loadu_ps(bias + GroupStart<G>(g, hidden));
    // Bias row first: fmaf(1, w, +0) = w + 0, as in the scalar sum.
    sum[g] = Unit ? _mm256_add_ps(w, zero) : _mm256_fmadd_ps(biasAct, w, zero);
  }
  for (uint64_t m = nonzero; m != 0; m &= m - 1) {
    const int i = LowestBit(m) + 1;
    const float* row = &net.weightInHid[i][1];
    const __m256 a = _mm256_set1_ps(net.inputAct[i]);
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      const __m256 w = _mm256_loadu_ps(row + GroupStart<G>(g, hidden));
      sum[g] = Unit ? _mm256_add_ps(sum[g], w) : _mm256_fmadd_ps(a, w, sum[g]);
    }
  }
}

template <int G>
inline void OutputSums(const NetState& net, int hidden, int outputs, __m256* sum) {
#pragma GCC unroll 8
  for (int g = 0; g < G; ++g) sum[g] = _mm256_setzero_ps();
  for (int j = 0; j <= hidden; ++j) {  // bias term first
    const __m256 h = _mm256_set1_ps(net.hiddenAct[j]);
    const float* row = &net.weightHidOut[j][1];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      sum[g] = _mm256_fmadd_ps(h, _mm256_loadu_ps(row + GroupStart<G>(g, outputs)), sum[g]);
    }
  }
}

// Hidden activations, then output activations when `outputs` is set; false
// when the skipped rows need the full computation (the caller then runs the
// plain kernels, which overwrite everything written here). The check comes
// last so that it runs while the sums wait for their additions.
template <int HiddenGroups, int OutputGroups>
bool Propagate(NetState& net, Inputs in, bool outputs) {
  const int inputs = netConfig.inputCount;
  const int hidden = netConfig.hiddenCount;
  __m256 hiddenSum[HiddenGroups];
  if (in.unit) {
    HiddenSums<HiddenGroups, true>(net, in.nonzero, hidden, hiddenSum);
  } else {
    HiddenSums<HiddenGroups, false>(net, in.nonzero, hidden, hiddenSum);
  }
  StoreActivations<HiddenGroups>(hiddenSum, hidden, &net.hiddenAct[1]);
  if (outputs) {
    const int count = netConfig.outputCount;
    __m256 outputSum[OutputGroups];
    OutputSums<OutputGroups>(net, hidden, count, outputSum);
    StoreActivations<OutputGroups>(outputSum, count, &net.outputAct[1]);
  }
  return in.nonzero == AllInputs(inputs) || SkippedRowsFinite(net, inputs, hidden);
}

template <int HiddenGroups>
bool PropagateWith(NetState& net, Inputs in, bool outputs) {
  if (netConfig.outputCount <= 8) return Propagate<HiddenGroups, 1>(net, in, outputs);
  return Propagate<HiddenGroups, 2>(net, in, outputs);
}

bool PropagateWith(NetState& net, Inputs in, bool outputs) {
  switch ((netConfig.hiddenCount + 7) / 8) {
    case 1:
      return PropagateWith<1>(net, in, outputs);
    case 2:
      return PropagateWith<2>(net, in, outputs);
    default:
      return PropagateWith<3>(net, in, outputs);
  }
}

// ---------------------------------------------------------------------------
// Learning. Units in blocks of 4 double lanes: hidden units 4b + 1 .. 4b + 4
// (the lanes past the last unit computed, never stored); outputs as the
// groups above, in blocks of 4, the last one the window of the last four
// outputs (with fewer than four, outputs 1..4, the lanes past the last one
// keeping their bits).

constexpr int MaxOutputBlocks = (MaxOutputs + 3) / 4;

// Where output block q of Q starts among n outputs, 0-based.
template <int Q>
inline int BlockStart(int q, int n) {
  return q < Q - 1 ? 4 * q : n < 4 ? 0 : n - 4;
}

// Phase 2 for sender row i: w := (hiddenDelta * rate) * a_i + w; with
// `Unit` inputs a_i is 1, and the product is the error term times the rate.
template <int H, bool Unit>
inline void UpdateInputRow(NetState& net, int i, const __m256d* deltaRate, __m128 lastKept) {
  float* row = &net.weightInHid[i][1];
  const __m256d a = _mm256_set1_pd(net.inputAct[i]);
#pragma GCC unroll 8
  for (int b = 0; b < H; ++b) {
    const __m128 old = _mm_loadu_ps(row + 4 * b);
    const __m256d step = Unit ? deltaRate[b] : _mm256_mul_pd(deltaRate[b], a);
    __m128 updated = _mm256_cvtpd_ps(_mm256_add_pd(step, _mm256_cvtps_pd(old)));
    if (b == H - 1) updated = _mm_blendv_ps(updated, old, lastKept);
    _mm_storeu_ps(row + 4 * b, updated);
  }
}

// Phase 2 for the bias row, the rows of nonzero inputs, and the rows of zero
// inputs unless skipping them keeps the bits (`skipZeroRows`).
template <int H, bool Unit>
void UpdateInputWeights(NetState& net, int inputs, uint64_t nonzero, const __m256d* deltaRate,
                        __m128 lastKept, bool skipZeroRows) {
  UpdateInputRow<H, Unit>(net, 0, deltaRate, lastKept);
  // Rows are independent of each other, so their order does not matter.
  const uint64_t rows = skipZeroRows ? nonzero : AllInputs(inputs);
  for (uint64_t m = rows; m != 0; m &= m - 1) {
    UpdateInputRow<H, Unit>(net, LowestBit(m) + 1, deltaRate, lastKept);
  }
}

// The whole learning step for H = ceil(hiddenCount / 4) hidden blocks and
// Q = ceil(outputCount / 4) output blocks.
template <int H, int Q>
void LearnWith(NetState& net) {
  const int inputs = netConfig.inputCount;
  const int hidden = netConfig.hiddenCount;
  const int outputs = netConfig.outputCount;
  const __m256d rate = _mm256_set1_pd(netConfig.learningRate);
  const __m256d one = _mm256_set1_pd(1.0);
  const Inputs in = ReadInputs(net.inputAct[0], &net.inputAct[1], inputs);

  // Output error terms ((1 - o) * o) * (t - o), and times the learning rate;
  // outDeltaOf[k - 1] for output k.
  __m256d outDeltaRate[Q];
  alignas(32) double outDeltaOf[4 * MaxOutputBlocks];
#pragma GCC unroll 4
  for (int q = 0; q < Q; ++q) {
    const int first = BlockStart<Q>(q, outputs);
    const __m256d o = _mm256_cvtps_pd(_mm_loadu_ps(&net.outputAct[1 + first]));
    const __m256d t = _mm256_cvtps_pd(_mm_loadu_ps(&net.teacherOut[1 + first]));
    const __m256d delta =
        _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, o), o), _mm256_sub_pd(t, o));
    outDeltaRate[q] = _mm256_mul_pd(delta, rate);
    _mm256_storeu_pd(&outDeltaOf[first], delta);
  }
  // With fewer than four outputs, the lanes past the last keep their bits.
  const __m128 outputKept =
      _mm_castsi128_ps(_mm_xor_si128(Mask4(outputs < 4 ? outputs : 4), _mm_set1_epi32(-1)));

  // Phase 1, one sender row j: w := (delta * rate) * h_j + w, every block
  // read before any is written (the window overlaps the block before).
  const auto updateOutputRow = [&](int j, __m128* updated, bool store) {
    float* row = &net.weightHidOut[j][1];
    const __m256d h = _mm256_set1_pd(net.hiddenAct[j]);
    __m128 old[Q];
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q) old[q] = _mm_loadu_ps(row + BlockStart<Q>(q, outputs));
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q) {
      updated[q] = _mm256_cvtpd_ps(
          _mm256_add_pd(_mm256_mul_pd(outDeltaRate[q], h), _mm256_cvtps_pd(old[q])));
      if (Q == 1) updated[q] = _mm_blendv_ps(updated[q], old[q], outputKept);
    }
    if (store) {
#pragma GCC unroll 4
      for (int q = 0; q < Q; ++q) _mm_storeu_ps(row + BlockStart<Q>(q, outputs), updated[q]);
    }
  };

  // The bias row, then the hidden rows four at a time. Each block of 4 x 4
  // new weights is also transposed, so that column[k - 1][b] holds the new
  // weights from hidden units 4b + 1 .. 4b + 4 into output k, as the floats
  // just stored, widened.
  {
    __m128 updated[Q];
    updateOutputRow(0, updated, true);
  }
  __m256d column[4 * MaxOutputBlocks][H];
#pragma GCC unroll 8
  for (int b = 0; b < H; ++b) {
    // Rows past the last unit (in the last block only): computed, not stored.
    const int rows = b < H - 1 ? 4 : hidden - 4 * b;
    __m128 updated[4][Q];
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) updateOutputRow(4 * b + 1 + r, updated[r], r < rows);
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q) {
      __m128 c0 = updated[0][q], c1 = updated[1][q], c2 = updated[2][q], c3 = updated[3][q];
      _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
      const int first = BlockStart<Q>(q, outputs);
      column[first][b] = _mm256_cvtps_pd(c0);
      column[first + 1][b] = _mm256_cvtps_pd(c1);
      column[first + 2][b] = _mm256_cvtps_pd(c2);
      column[first + 3][b] = _mm256_cvtps_pd(c3);
    }
  }

  // Independent of what follows, so it runs while the chains below wait.
  const bool zeroRowsKept = in.nonzero == AllInputs(inputs) || NoNegativeZeros(net, inputs, hidden);

  // Hidden error sums over k = 1..outputs, one chain per block of four
  // hidden units, the chains side by side: s := fma(delta_k, w_jk, s),
  // rounded to float after every term.
  __m256d sum[H];
#pragma GCC unroll 8
  for (int b = 0; b < H; ++b) sum[b] = _mm256_setzero_pd();
  for (int k = 0; k < outputs; ++k) {
    const __m256d delta = _mm256_broadcast_sd(&outDeltaOf[k]);
#pragma GCC unroll 8
    for (int b = 0; b < H; ++b) {
      sum[b] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_fmadd_pd(delta, column[k][b], sum[b])));
    }
  }

  // Hidden error terms ((1 - h) * h) * s, times the learning rate; skipping
  // zero inputs needs them finite.
  __m256d hiddenRate[H];
  __m256d notFinite = _mm256_setzero_pd();
  const __m256d infinity = _mm256_set1_pd(__builtin_inf());
  const int lastLanes = hidden - 4 * (H - 1);
#pragma GCC unroll 8
  for (int b = 0; b < H; ++b) {
    const __m256d h = _mm256_cvtps_pd(_mm_loadu_ps(&net.hiddenAct[4 * b + 1]));
    const __m256d delta = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, h), h), sum[b]);
    hiddenRate[b] = _mm256_mul_pd(delta, rate);
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), hiddenRate[b]);
    __m256d bad = _mm256_cmp_pd(magnitude, infinity, _CMP_NLT_UQ);
    // Lanes past the last unit hold values nobody uses; only the others count.
    if (b == H - 1)
      bad = _mm256_and_pd(bad, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(Mask4(lastLanes))));
    notFinite = _mm256_or_pd(notFinite, bad);
  }

  // Phase 2: input-to-hidden weights.
  const bool skipZeroRows = zeroRowsKept && _mm256_testz_pd(notFinite, notFinite) != 0;
  const __m128 lastKept = _mm_castsi128_ps(_mm_xor_si128(Mask4(lastLanes), _mm_set1_epi32(-1)));
  // Every row's own activation when the rows of zero inputs are updated too.
  if (skipZeroRows && in.unit) {
    UpdateInputWeights<H, true>(net, inputs, in.nonzero, hiddenRate, lastKept, true);
  } else {
    UpdateInputWeights<H, false>(net, inputs, in.nonzero, hiddenRate, lastKept, skipZeroRows);
  }
}

template <int H>
void LearnWith(NetState& net) {
  switch ((netConfig.outputCount + 3) / 4) {
    case 1:
      LearnWith<H, 1>(net);
      break;
    case 2:
      LearnWith<H, 2>(net);
      break;
    default:
      LearnWith<H, 3>(net);
      break;
  }
}

// The kernels are written for the sizes the data model allows.
bool SizesInRange() {
  return netConfig.inputCount >= 1 && netConfig.inputCount <= MaxInputs &&
         netConfig.hiddenCount >= 1 && netConfig.hiddenCount <= MaxHidden &&
         netConfig.outputCount >= 1 && netConfig.outputCount <= MaxOutputs;
}

Inputs InputsOf(const NetState& net) {
  return ReadInputs(net.inputAct[0], &net.inputAct[1], netConfig.inputCount);
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points.

void fast::PropagateHidden(NetState& net) {
  if (!SizesInRange() || !PropagateWith(net, InputsOf(net), false)) plain::PropagateHidden(net);
}

void fast::PropagateOutput(NetState& net) {
  if (!SizesInRange() || !PropagateWith(net, InputsOf(net), true)) plain::PropagateOutput(net);
}

void fast::PresentPattern(NetState& net, const PatternTable& table, int16_t p) {
  if (!SizesInRange()) {
    plain::PresentPattern(net, table, p);
    return;
  }
  const int inputs = netConfig.inputCount;
  const float* cell = table[p];
  CopyFloats(&net.inputAct[1], &cell[1], inputs);
  CopyFloats(&net.teacherOut[1], &cell[inputs + 1], netConfig.outputCount);
  // The inputs read from the pattern row rather than from the copy, whose
  // last vector may straddle two stores.
  if (!PropagateWith(net, ReadInputs(net.inputAct[0], &cell[1], inputs), true)) {
    plain::PropagateOutput(net);
  }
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
