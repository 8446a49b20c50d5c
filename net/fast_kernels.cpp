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
//   std::fma on floats. When the bias is 1 and every input 0 or 1, the
//   product is exact and the term is the float sum s + w, one addition.
//   Error terms, updates and the sigmoid: double lanes.
// - Each error term is computed once per unit (it cannot change within its
//   phase) and kept in double.
// - A term whose input activation is zero is skipped where the result is
//   provably the same: in a sum that starts at +0 the sum is never -0, so
//   adding 0 * w changes nothing as long as w is finite; an update
//   w + (delta * 0) keeps w unless w is -0 or delta is not finite (or w is
//   a signalling NaN, which no arithmetic produces). The kernels check these
//   conditions (one pass over the skipped rows, or over all rows where that
//   is cheaper) and otherwise do the full work. A pattern step in one call
//   (TrainPattern) checks once for both phases, as learning does not change
//   those rows before phase 2.
//
// Where the lanes lie: units in blocks of four, block b the units 4b + 1 ..
// 4b + 4, two blocks to a vector of floats. Vectors never reach past a row:
// the hidden blocks end at unit 20 at most, inside every row, and their lanes
// past the last unit are computed but never change what is stored (a blend
// keeps the old bits); the last output block is the window of the last four
// outputs (rows of weightHidOut end at output 10), overlapping the block
// before, whose shared lanes come out the same since they run the same
// operations on the same values. Each row of weights is written in the
// vectors the next step reads it in, so that a load finds the one store it
// needs.
#include <immintrin.h>

#include <cmath>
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
  static Real FnmaSmall(Real a, Real b, Real c) { return _mm256_fnmadd_pd(a, b, c); }
  static Real FmsExact(Real a, Real b, Real c) { return _mm256_fmsub_pd(a, b, c); }
  static Real Reduced(Real r) { return r; }
  // max(lo, x) is lo when lo > x, else x (NaN included); min likewise: two
  // operations on the sigmoid's path instead of two compares and blends.
  static Real Clamp(Real x, Real lo, Real hi) { return _mm256_min_pd(hi, _mm256_max_pd(lo, x)); }
  static Real Exponent(Real biased) {
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(biased), 52));
  }
};

// 1 / (exp(-x) + 1) on four sums, as Sigmoid does on one, narrowed to float:
// the activations as stored. `InRange`: every sum lies within +-700, where
// Exp has a shorter form.
template <bool InRange>
[[gnu::always_inline]] inline __m128 Activations4(__m128 sums) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d x = _mm256_cvtps_pd(sums);
  __m256d denominator;
  if constexpr (InRange) {
    // exp(-x) + 1 in one rounding, as the exact product and the sum give.
    const auto e = expkernel::ScaledExpOfNegatedInRange<AvxOps>(x);
    denominator = _mm256_fmadd_pd(e.p, e.scale, one);
  } else {
    denominator =
        _mm256_add_pd(expkernel::Exp<AvxOps>(_mm256_xor_pd(x, _mm256_set1_pd(-0.0))), one);
  }
  return _mm256_cvtpd_ps(_mm256_div_pd(one, denominator));
}

// Whether every lane of the n vectors of sums lies within +-700 (a NaN does
// not).
inline bool WithinExpRange(const __m256* sums, int n) {
  __m256 within = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  for (int c = 0; c < n; ++c) {
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), sums[c]);
    within = _mm256_and_ps(within, _mm256_cmp_ps(magnitude, _mm256_set1_ps(700.0f), _CMP_LE_OQ));
  }
  return _mm256_movemask_ps(within) == 0xff;
}

// Lane masks: the first n lanes (0..8, 0..4) selected, or all but them.
const int32_t MaskSource[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
__m256i Mask8(int n) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(MaskSource + 8 - n));
}
__m128i Mask4(int n) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(MaskSource + 8 - n));
}
__m128 Beyond4(int n) {
  return _mm_castsi128_ps(_mm_xor_si128(Mask4(n), _mm_set1_epi32(-1)));
}

// Blocks of four floats in 8-lane vectors: block b is half b % 2 of vector
// b / 2; an odd last block is loaded alone (its upper half zero).
inline __m128 Half(__m256 v, int half) {
  return half == 0 ? _mm256_castps256_ps128(v) : _mm256_extractf128_ps(v, 1);
}
template <int Blocks>
inline __m256 LoadPair(const float* row, int c) {
  return 2 * c + 1 < Blocks ? _mm256_loadu_ps(row + 8 * c)
                            : _mm256_zextps128_ps256(_mm_loadu_ps(row + 8 * c));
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

// What a step needs to know of its inputs: the rows of the nonzero inputs
// and of the zero ones (-0 counts as zero, a NaN as nonzero), each in
// ascending order, and whether every input is 0 or 1. Worked out once for
// each pattern and kept beside a copy of the inputs it was worked out from;
// every call compares the inputs with that copy, bit for bit, and works it
// out again on any difference, so nothing that changes them goes unseen.
struct InputRows {
  alignas(32) float cells[MaxInputs];  // the 64 floats from input 1 on
  int inputs;                          // 0 until first worked out
  bool binary;
  int nonzeroCount;
  int zeroCount;
  uint8_t nonzero[MaxInputs];  // input numbers, 1..inputs
  // Where the rows' weights into hidden unit 1 lie in weightInHid, in
  // floats.
  uint16_t nonzeroRow[MaxInputs];
  uint16_t zeroRow[MaxInputs];
};

// Where weightInHid[i][1] lies in the array, in floats.
constexpr int RowStart(int i) {
  return (MaxHidden + 1) * i + 1;
}

// Slot 0: the inputs as they stand in a NetState; p: pattern row p.
InputRows keptRows[MaxPatterns + 1];

[[gnu::noinline]] void WorkOut(InputRows& rows, const float* first, int inputs) {
  for (int c = 0; c < MaxInputs; ++c) rows.cells[c] = first[c];
  rows.inputs = inputs;
  rows.binary = true;
  rows.nonzeroCount = rows.zeroCount = 0;
  for (int i = 1; i <= inputs; ++i) {
    const float a = first[i - 1];
    if (a != 0.0f) {
      rows.nonzeroRow[rows.nonzeroCount] = static_cast<uint16_t>(RowStart(i));
      rows.nonzero[rows.nonzeroCount++] = static_cast<uint8_t>(i);
      rows.binary = rows.binary && a == 1.0f;
    } else {
      rows.zeroRow[rows.zeroCount++] = static_cast<uint16_t>(RowStart(i));
    }
  }
}

// `first` points at input 1, with 64 floats readable from there.
const InputRows& RowsOf(const float* first, int inputs, int slot) {
  InputRows& rows = keptRows[slot];
  __m256i same = _mm256_set1_epi32(-1);
#pragma GCC unroll 8
  for (int c = 0; c < MaxInputs / 8; ++c) {
    const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + 8 * c));
    const __m256i kept = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows.cells + 8 * c));
    same = _mm256_and_si256(same, _mm256_cmpeq_epi32(now, kept));
  }
  if (rows.inputs != inputs || _mm256_testc_si256(same, _mm256_set1_epi32(-1)) == 0) {
    WorkOut(rows, first, inputs);
  }
  return rows;
}

// The slot of pattern row p.
int SlotOf(int16_t p) {
  return p >= 1 && p <= MaxPatterns ? p : 0;
}

// ---------------------------------------------------------------------------
// The checks on skipped rows: the weights of the rows of zero inputs folded
// into a few vector accumulators. Their float sum is finite only if every
// one of them is (a sum that overflows only makes the check fail); as
// 32-bit integers, -0 is the smallest of all, so it is there exactly when
// the smallest is. Entries no unit uses (the columns past the last unit,
// and more below) may be folded in too: they can only make a check fail,
// which costs the full computation but never a bit. Lanes cleared to +0
// pass both checks.

struct ZeroRows {
  bool finite;           // skipping them in a forward sum keeps the bits
  bool noNegativeZeros;  // skipping them in an update keeps the bits
};

template <bool Finite, bool NoNegativeZeros>
struct RowFold {
  static constexpr int Ways = 4;
  __m256 sum[Ways];
  __m256i smallest[Ways];
  RowFold() {
#pragma GCC unroll 4
    for (int u = 0; u < Ways; ++u) {
      sum[u] = _mm256_setzero_ps();
      smallest[u] = _mm256_setzero_si256();
    }
  }
  void Fold(int u, __m256 w) {
    if constexpr (Finite) sum[u] = _mm256_add_ps(sum[u], w);
    if constexpr (NoNegativeZeros)
      smallest[u] = _mm256_min_epi32(smallest[u], _mm256_castps_si256(w));
  }
  ZeroRows Result(__m256i inUse) {
#pragma GCC unroll 4
    for (int u = 1; u < Ways; ++u) {
      sum[0] = _mm256_add_ps(sum[0], sum[u]);
      smallest[0] = _mm256_min_epi32(smallest[0], smallest[u]);
    }
    // sum - sum is 0 where sum is finite, NaN elsewhere.
    const __m256 used = _mm256_and_ps(sum[0], _mm256_castsi256_ps(inUse));
    const __m256 difference = _mm256_sub_ps(used, used);
    const __m256i negativeZero =
        _mm256_cmpeq_epi32(_mm256_and_si256(smallest[0], inUse), _mm256_set1_epi32(INT32_MIN));
    return {_mm256_movemask_ps(_mm256_cmp_ps(difference, difference, _CMP_UNORD_Q)) == 0,
            _mm256_testz_si256(negativeZero, negativeZero) != 0};
  }
};

// The rows of zero inputs one by one, in the vectors the forward sums read
// (an odd last block with its upper half zero).
template <int H, bool Finite, bool NoNegativeZeros>
ZeroRows CheckEachRow(const NetState& net, const InputRows& rows) {
  constexpr int Pairs = (H + 1) / 2;
  RowFold<Finite, NoNegativeZeros> fold;
  const float* weights = &net.weightInHid[0][0];
  const int count = rows.zeroCount;
  for (int n = 0; n < count; ++n) {
    const float* row = weights + rows.zeroRow[n];
#pragma GCC unroll 4
    for (int c = 0; c < Pairs; ++c) fold.Fold(c, LoadPair<H>(row, c));
  }
  return fold.Result(_mm256_set1_epi32(-1));
}

// Rows 1..inputs as one stretch of memory in aligned vectors: from just
// before weightInHid[1][1] to weightInHid[inputs][hidden], the last vector
// ending exactly there (column 0, the columns past the last unit and a
// little of rows 0 and 1 come along).
template <bool Finite, bool NoNegativeZeros>
ZeroRows CheckAllRows(const NetState& net, int inputs, int hidden) {
  constexpr int Lanes = 8, Ways = RowFold<Finite, NoNegativeZeros>::Ways;
  constexpr int Row = MaxHidden + 1;
  RowFold<Finite, NoNegativeZeros> fold;
  const float* all = &net.weightInHid[0][0];
  const float* end = all + Row * inputs + hidden + 1;
  // Back from weightInHid[1][1] to a 32-byte boundary: at most 7 floats,
  // still inside the array.
  const float* p = all + Row + 1;
  p -= (reinterpret_cast<uintptr_t>(p) % 32) / sizeof(float);
  const auto vectors = static_cast<int>((end - p) / Lanes);
  int v = 0;
  for (; v + Ways <= vectors; v += Ways) {
#pragma GCC unroll 4
    for (int u = 0; u < Ways; ++u) {
      fold.Fold(u, _mm256_load_ps(p + Lanes * (v + u)));
    }
  }
  for (; v < vectors; ++v) {
    fold.Fold(0, _mm256_load_ps(p + Lanes * v));
  }
  fold.Fold(1, _mm256_loadu_ps(end - Lanes));
  return fold.Result(_mm256_set1_epi32(-1));
}

// Rows 1..inputs with at most 8 units: one vector each, in a loop of known
// length, the lanes past the last unit cleared at the end.
template <bool Finite, bool NoNegativeZeros>
ZeroRows CheckShortRows(const NetState& net, int inputs, int hidden) {
  constexpr int Ways = RowFold<Finite, NoNegativeZeros>::Ways;
  RowFold<Finite, NoNegativeZeros> fold;
  int i = 1;
  for (; i + Ways - 1 <= inputs; i += Ways) {
#pragma GCC unroll 4
    for (int u = 0; u < Ways; ++u) fold.Fold(u, _mm256_loadu_ps(&net.weightInHid[i + u][1]));
  }
  for (; i <= inputs; ++i) fold.Fold(0, _mm256_loadu_ps(&net.weightInHid[i][1]));
  return fold.Result(Mask8(hidden));
}

// The checks for the rows of zero inputs: with at most 8 units all rows,
// unless at most three quarters of them are zero; else all rows as one
// stretch, or the rows one by one where they are few enough to pay for the
// loop that picks them (measured: two thirds of the loads).
template <int H, bool Finite, bool NoNegativeZeros>
ZeroRows CheckZeroRows(const NetState& net, const InputRows& rows, int inputs, int hidden) {
  if (rows.zeroCount == 0) return {true, true};
  if (H <= 2 && 4 * rows.zeroCount > 3 * inputs) {
    return CheckShortRows<Finite, NoNegativeZeros>(net, inputs, hidden);
  }
  constexpr int Pairs = (H + 1) / 2;
  const int stretch = ((MaxHidden + 1) * inputs + 7) / 8;
  if (3 * Pairs * rows.zeroCount <= 2 * stretch) {
    return CheckEachRow<H, Finite, NoNegativeZeros>(net, rows);
  }
  return CheckAllRows<Finite, NoNegativeZeros>(net, inputs, hidden);
}

// ---------------------------------------------------------------------------
// Forward propagation.

// Hidden sums of H blocks over the bias row and the rows of nonzero inputs;
// with `Unit` inputs, additions.
template <int H, bool Unit>
inline void HiddenSums(const NetState& net, const InputRows& rows, __m256* sum) {
  constexpr int Pairs = (H + 1) / 2;
  const __m256 zero = _mm256_setzero_ps();
  const __m256 biasAct = _mm256_set1_ps(net.inputAct[0]);
#pragma GCC unroll 4
  for (int c = 0; c < Pairs; ++c) {
    const __m256 w = LoadPair<H>(&net.weightInHid[0][1], c);
    // Bias row first: fmaf(1, w, +0) = w + 0, as in the scalar sum.
    sum[c] = Unit ? _mm256_add_ps(w, zero) : _mm256_fmadd_ps(biasAct, w, zero);
  }
  const float* weights = &net.weightInHid[0][0];
  const int count = rows.nonzeroCount;
  for (int n = 0; n < count; ++n) {
    const float* row = weights + rows.nonzeroRow[n];
    const __m256 a = _mm256_set1_ps(net.inputAct[rows.nonzero[n]]);
#pragma GCC unroll 4
    for (int c = 0; c < Pairs; ++c) {
      const __m256 w = LoadPair<H>(row, c);
      sum[c] = Unit ? _mm256_add_ps(sum[c], w) : _mm256_fmadd_ps(a, w, sum[c]);
    }
  }
}

// The hidden activations of the sums: to hiddenAct (the lanes past the last
// unit keep their bits) and, widened, to act.
// `narrowed`: the activations as floats, for the output sums to take from
// registers rather than from the stores just made.
template <int H, bool InRange>
inline void HiddenActivations(NetState& net, const __m256* sum, int hidden, __m256d* act,
                              __m128* narrowed) {
  float* out = &net.hiddenAct[1];
#pragma GCC unroll 8
  for (int b = 0; b < H; ++b) {
    __m128 narrow = Activations4<InRange>(Half(sum[b / 2], b % 2));
    narrowed[b] = narrow;
    act[b] = _mm256_cvtps_pd(narrow);
    if (b == H - 1)
      narrow = _mm_blendv_ps(narrow, _mm_loadu_ps(out + 4 * b), Beyond4(hidden - 4 * b));
    _mm_storeu_ps(out + 4 * b, narrow);
  }
}

// Where output block q of Q starts among n outputs, 0-based: 4q, the last
// one the window of the last four (outputs 1..4 with fewer than four).
template <int Q>
inline int BlockStart(int q, int n) {
  return q < Q - 1 ? 4 * q : n < 4 ? 0 : n - 4;
}

// Output sums of Q blocks: blocks 0 and 1 in sum[0], block 2 in sum[1],
// over the H blocks of hidden activations (`narrowed`) after the bias.
template <int H, int Q>
inline void OutputSums(const NetState& net, const __m128* narrowed, int hidden, int outputs,
                       __m256* sum) {
  constexpr int Pairs = (Q + 1) / 2;
  const int second = BlockStart<Q>(1, outputs);
#pragma GCC unroll 2
  for (int c = 0; c < Pairs; ++c) sum[c] = _mm256_setzero_ps();
  const auto term = [&](int j, __m256 h) {
    const float* row = &net.weightHidOut[j][1];
    __m256 w[Pairs];
    if (Q == 1) w[0] = _mm256_zextps128_ps256(_mm_loadu_ps(row));
    if (Q == 2) w[0] = _mm256_loadu2_m128(row + second, row);
    if (Q == 3) {
      w[0] = _mm256_loadu_ps(row);
      w[Pairs - 1] = _mm256_zextps128_ps256(_mm_loadu_ps(row + outputs - 4));
    }
#pragma GCC unroll 2
    for (int c = 0; c < Pairs; ++c) sum[c] = _mm256_fmadd_ps(h, w[c], sum[c]);
  };
  term(0, _mm256_set1_ps(net.hiddenAct[0]));  // bias term first
#pragma GCC unroll 8
  for (int b = 0; b < H; ++b) {
    const __m256 h = _mm256_setr_m128(narrowed[b], narrowed[b]);
    term(4 * b + 1, _mm256_permute_ps(h, 0x00));
    if (4 * b + 2 > hidden) break;
    term(4 * b + 2, _mm256_permute_ps(h, 0x55));
    if (4 * b + 3 > hidden) break;
    term(4 * b + 3, _mm256_permute_ps(h, 0xaa));
    if (4 * b + 4 > hidden) break;
    term(4 * b + 4, _mm256_permute_ps(h, 0xff));
  }
}

// The output activations of the sums: to outputAct (with fewer than four
// outputs, the lanes past the last keep their bits) and, widened, to act.
template <int Q, bool InRange>
inline void OutputActivations(NetState& net, const __m256* sum, int outputs, __m256d* act) {
  float* out = &net.outputAct[1];
#pragma GCC unroll 4
  for (int q = 0; q < Q; ++q) {
    __m128 narrow = Activations4<InRange>(Half(sum[q / 2], q % 2));
    act[q] = _mm256_cvtps_pd(narrow);
    if (Q == 1)
      narrow = _mm_blendv_ps(narrow, _mm_loadu_ps(out), Beyond4(outputs < 4 ? outputs : 4));
    _mm_storeu_ps(out + BlockStart<Q>(q, outputs), narrow);
  }
}

// The hidden error sums round to float after every term. Converting to
// float and back costs two conversions on the chain of each sum; here the
// double's bits are rounded instead, half up: add half of the last float
// digit (bit 28), clear the 29 bits a float does not keep. That is the
// float's rounding, widened, wherever the value is zero or lies in the range
// of normal floats and is not a tie that should go to even. The checks for
// those beside the chain: Note() folds each term's value before and after
// rounding, Holds() says whether every one was such a case. A nonzero sum is
// never below 2^-523, so its upper 32 bits are never all zero: an output
// error term, made of floats in three roundings, is 0 or at least 2^-322,
// times a float weight, plus a float sum, is a multiple of 2^-523.
struct HalfUpRounding {
  __m256i lowest = _mm256_set1_epi32(-1);   // unsigned, of (upper 32 bits of |r|) - 1
  __m256i highest = _mm256_set1_epi32(-1);  // signed, of the same
  __m256i ties = _mm256_setzero_si256();

  static __m256d Round(__m256d x) {
    const __m256i bits = _mm256_add_epi64(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x10000000));
    return _mm256_castsi256_pd(_mm256_and_si256(bits, _mm256_set1_epi64x(~int64_t{0x1fffffff})));
  }
  // `inUse`: the lanes that count (of units that exist), as 64-bit masks.
  void Note(__m256d x, __m256d r, __m256i inUse = _mm256_set1_epi32(-1)) {
    // A tie whose kept part is even: bit 29 clear, the 29 bits below it
    // exactly half.
    const __m256i low = _mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x3fffffff));
    const __m256i tie = _mm256_cmpeq_epi64(low, _mm256_set1_epi64x(0x10000000));
    // The upper half of |r| less 1: zero becomes the largest unsigned and
    // -1 signed, so that only the values outside the range move the
    // extremes (the lower halves, cleared, do the same).
    __m256i upper =
        _mm256_and_si256(_mm256_castpd_si256(r), _mm256_set1_epi64x(int64_t{0x7fffffff} << 32));
    upper = _mm256_and_si256(upper, inUse);
    const __m256i less = _mm256_add_epi32(upper, _mm256_set1_epi32(-1));
    ties = _mm256_or_si256(ties, _mm256_and_si256(tie, inUse));
    lowest = _mm256_min_epu32(lowest, less);
    highest = _mm256_max_epi32(highest, less);
  }
  bool Holds() const {
    // Below the smallest normal float (upper half 0x38100000): lowest at
    // most 0x380ffffe, that is, unchanged by the minimum with it. Beyond
    // the largest float (upper half at most 0x47efffff): highest above
    // 0x47effffe.
    const __m256i small =
        _mm256_cmpeq_epi32(_mm256_min_epu32(lowest, _mm256_set1_epi32(0x380ffffe)), lowest);
    const __m256i large = _mm256_cmpgt_epi32(highest, _mm256_set1_epi32(0x47effffe));
    const __m256i bad = _mm256_or_si256(_mm256_or_si256(small, large), ties);
    return _mm256_testz_si256(bad, bad) != 0;
  }
};

// The activations a forward pass leaves, widened, for the learning step.
template <int H, int Q>
struct Activations {
  __m256d hidden[H];
  __m256d output[Q];
};

// Hidden activations, then output activations when `outputs` is set.
template <int H, int Q>
void Propagate(NetState& net, const InputRows& rows, bool unit, bool outputs,
               Activations<H, Q>& act) {
  const int hidden = netConfig.hiddenCount;
  __m256 hiddenSum[(H + 1) / 2];
  if (unit) {
    HiddenSums<H, true>(net, rows, hiddenSum);
  } else {
    HiddenSums<H, false>(net, rows, hiddenSum);
  }
  __m128 narrowed[H];
  if (WithinExpRange(hiddenSum, (H + 1) / 2)) {
    HiddenActivations<H, true>(net, hiddenSum, hidden, act.hidden, narrowed);
  } else {
    HiddenActivations<H, false>(net, hiddenSum, hidden, act.hidden, narrowed);
  }
  if (outputs) {
    const int count = netConfig.outputCount;
    __m256 outputSum[(Q + 1) / 2];
    OutputSums<H, Q>(net, narrowed, hidden, count, outputSum);
    if (WithinExpRange(outputSum, (Q + 1) / 2)) {
      OutputActivations<Q, true>(net, outputSum, count, act.output);
    } else {
      OutputActivations<Q, false>(net, outputSum, count, act.output);
    }
  }
}

// ---------------------------------------------------------------------------
// Learning.

constexpr int MaxOutputBlocks = (MaxOutputs + 3) / 4;

// Phase 2 for sender row i: w := (hiddenDelta * rate) * a_i + w; with
// `Unit` inputs a_i is 1, and the product is the error term times the rate.
// Written in the vectors the forward sums read.
template <int H, bool Unit>
inline void UpdateInputRow(NetState& net, int i, float* row, const __m256d* deltaRate,
                           __m128 lastKept) {
  const __m256d a = _mm256_set1_pd(net.inputAct[i]);
  const __m256d one = _mm256_set1_pd(1.0);
  __m128 updated[H];
#pragma GCC unroll 8
  for (int b = 0; b < H; ++b) {
    const __m128 old = _mm_loadu_ps(row + 4 * b);
    const __m256d step = Unit ? deltaRate[b] : _mm256_mul_pd(deltaRate[b], a);
    // step + w as fma(step, 1, w), the same rounded sum: the multiply-add
    // units take it, and the adders, which also convert, are left the
    // conversions.
    updated[b] = _mm256_cvtpd_ps(_mm256_fmadd_pd(step, one, _mm256_cvtps_pd(old)));
    // Past the last unit a unit input's term is -0; another's product may
    // be +0, which would turn a -0 weight into +0.
    if (!Unit && b == H - 1) updated[b] = _mm_blendv_ps(updated[b], old, lastKept);
  }
#pragma GCC unroll 4
  for (int c = 0; c < H / 2; ++c) {
    _mm256_storeu_ps(row + 8 * c, _mm256_set_m128(updated[2 * c + 1], updated[2 * c]));
  }
  if (H % 2 != 0) _mm_storeu_ps(row + 4 * (H - 1), updated[H - 1]);
}

// Phase 2 for the bias row and the rows of the nonzero inputs, or of all
// inputs.
template <int H, bool Unit>
void UpdateInputWeights(NetState& net, const InputRows& rows, bool all, const __m256d* deltaRate,
                        __m128 lastKept) {
  float* weights = &net.weightInHid[0][0];
  UpdateInputRow<H, Unit>(net, 0, weights + RowStart(0), deltaRate, lastKept);
  // Rows are independent of each other, so their order does not matter.
  if (all) {
    for (int i = 1; i <= rows.inputs; ++i) {
      UpdateInputRow<H, Unit>(net, i, weights + RowStart(i), deltaRate, lastKept);
    }
  } else {
    const int count = rows.nonzeroCount;
    for (int n = 0; n < count; ++n) {
      UpdateInputRow<H, Unit>(net, rows.nonzero[n], weights + rows.nonzeroRow[n], deltaRate,
                              lastKept);
    }
  }
}

// The learning step for H = ceil(hiddenCount / 4) hidden blocks and Q =
// ceil(outputCount / 4) output blocks, from the activations and teacher
// values widened (o, t: by output block; h: by hidden block).
// `zeroRowsClean` says that no weight in the rows of zero inputs is -0.
template <int H, int Q>
void Learn(NetState& net, const InputRows& rows, bool unit, const __m256d* o, const __m256d* t,
           const __m256d* h, bool zeroRowsClean) {
  const int hidden = netConfig.hiddenCount;
  const int outputs = netConfig.outputCount;
  const __m256d rate = _mm256_set1_pd(netConfig.learningRate);
  const __m256d one = _mm256_set1_pd(1.0);

  // Output error terms ((1 - o) * o) * (t - o), and times the learning rate;
  // outDeltaOf[k - 1] for output k.
  __m256d outDeltaRate[Q];
  alignas(32) double outDeltaOf[4 * MaxOutputBlocks];
#pragma GCC unroll 4
  for (int q = 0; q < Q; ++q) {
    const __m256d delta =
        _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, o[q]), o[q]), _mm256_sub_pd(t[q], o[q]));
    outDeltaRate[q] = _mm256_mul_pd(delta, rate);
    _mm256_storeu_pd(&outDeltaOf[BlockStart<Q>(q, outputs)], delta);
  }
  const __m128 outputKept = Beyond4(outputs < 4 ? outputs : 4);

  // Phase 1, output block by output block: w := (delta * rate) * h_j + w
  // for the bias row j = 0, then the hidden rows four at a time (rows past
  // the last unit, in the last four only, computed but not stored). Each
  // block of 4 x 4 new weights is transposed, so that column[c][b] holds the
  // new weights from hidden units 4b + 1 .. 4b + 4 into the block's output
  // c, as the floats just stored, widened. The hidden error sums over k =
  // 1..outputs then take the block's outputs, one chain per block of four
  // hidden units, the chains side by side: s := fma(delta_k, w_jk, s),
  // rounded to float after every term. So the chains, which wait on each
  // step, start after the first output block and run beside the others.
  // The hidden activations widened, hiddenOf[j] for unit j (0: the bias),
  // each taken into all lanes by the load itself.
  double hiddenOf[4 * H + 1];
  hiddenOf[0] = net.hiddenAct[0];
#pragma GCC unroll 8
  for (int b = 0; b < H; ++b) _mm256_storeu_pd(&hiddenOf[4 * b + 1], h[b]);
  // With one block of hidden units the chain's latency is the step's, and
  // the rounding by integer steps shortens it; with more blocks the checks
  // beside it cost more than it saves (measured).
  constexpr bool HalfUp = H == 1;
  __m256d sum[H];
  HalfUpRounding rounding;
#pragma GCC unroll 8
  for (int b = 0; b < H; ++b) sum[b] = _mm256_setzero_pd();
  // The lanes of the last block's units that exist.
  const __m256i lastInUse = _mm256_cvtepi32_epi64(Mask4(hidden - 4 * (H - 1)));
#pragma GCC unroll 4
  for (int q = 0; q < Q; ++q) {
    const int first = BlockStart<Q>(q, outputs);
    const bool last = Q >= 2 && q == Q - 1;
    // The outputs of the last block that the block before has not taken.
    const int fresh = last ? 4 * q - first : 0;
    // The last block reads the outputs it shares with the block before as
    // that block left them, and keeps them.
    const __m128 shared = _mm_castsi128_ps(Mask4(fresh));
    const auto update = [&](int j) {
      const __m128 old = _mm_loadu_ps(&net.weightHidOut[j][1 + first]);
      // product + w as fma(product, 1, w), as in phase 2.
      __m128 updated = _mm256_cvtpd_ps(
          _mm256_fmadd_pd(_mm256_mul_pd(outDeltaRate[q], _mm256_broadcast_sd(&hiddenOf[j])), one,
                          _mm256_cvtps_pd(old)));
      if (Q == 1) updated = _mm_blendv_ps(updated, old, outputKept);
      if (last) updated = _mm_blendv_ps(updated, old, shared);
      return updated;
    };
    _mm_storeu_ps(&net.weightHidOut[0][1 + first], update(0));
    alignas(16) float column[4][H][4];
#pragma GCC unroll 8
    for (int b = 0; b < H; ++b) {
      const int stored = b < H - 1 ? 4 : hidden - 4 * b;
      __m128 updated[4];
#pragma GCC unroll 4
      for (int r = 0; r < 4; ++r) {
        updated[r] = update(4 * b + 1 + r);
        if (r < stored) _mm_storeu_ps(&net.weightHidOut[4 * b + 1 + r][1 + first], updated[r]);
      }
      _MM_TRANSPOSE4_PS(updated[0], updated[1], updated[2], updated[3]);
#pragma GCC unroll 4
      for (int c = 0; c < 4; ++c) _mm_store_ps(column[c][b], updated[c]);
    }
    for (int c = fresh; c < 4 && first + c < outputs; ++c) {
      const __m256d delta = _mm256_broadcast_sd(&outDeltaOf[first + c]);
#pragma GCC unroll 8
      for (int b = 0; b < H; ++b) {
        // Widened from memory: one conversion instead of two.
        const __m256d x =
            _mm256_fmadd_pd(delta, _mm256_cvtps_pd(_mm_load_ps(column[c][b])), sum[b]);
        if constexpr (HalfUp) {
          sum[b] = HalfUpRounding::Round(x);
          if (b < H - 1) {
            rounding.Note(x, sum[b]);
          } else {
            rounding.Note(x, sum[b], lastInUse);
          }
        } else {
          sum[b] = _mm256_cvtps_pd(_mm256_cvtpd_ps(x));
        }
      }
    }
  }
  if (HalfUp && !rounding.Holds()) {
    alignas(32) double exact[4 * H];
    for (int j = 1; j <= hidden; ++j) {
      float f = 0.0f;
      for (int k = 0; k < outputs; ++k) {
        f = static_cast<float>(std::fma(outDeltaOf[k],
                                        static_cast<double>(net.weightHidOut[j][k + 1]),
                                        static_cast<double>(f)));
      }
      exact[j - 1] = f;
    }
    for (int j = hidden; j < 4 * H; ++j) exact[j] = 0.0;
#pragma GCC unroll 8
    for (int b = 0; b < H; ++b) sum[b] = _mm256_load_pd(&exact[4 * b]);
  }

  // Hidden error terms ((1 - h) * h) * s, times the learning rate; skipping
  // zero inputs needs them finite.
  __m256d hiddenRate[H];
  __m256d notFinite = _mm256_setzero_pd();
  const __m256d infinity = _mm256_set1_pd(__builtin_inf());
  const int lastLanes = hidden - 4 * (H - 1);
#pragma GCC unroll 8
  for (int b = 0; b < H; ++b) {
    const __m256d delta = _mm256_mul_pd(_mm256_mul_pd(_mm256_sub_pd(one, h[b]), h[b]), sum[b]);
    hiddenRate[b] = _mm256_mul_pd(delta, rate);
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), hiddenRate[b]);
    __m256d bad = _mm256_cmp_pd(magnitude, infinity, _CMP_NLT_UQ);
    // Lanes past the last unit hold values nobody uses; only the others
    // count. They become -0, which added to a weight keeps its bits, so
    // that updates with these terms as they are need not restore them.
    if (b == H - 1) {
      const __m256d inUse = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(Mask4(lastLanes)));
      bad = _mm256_and_pd(bad, inUse);
      hiddenRate[b] = _mm256_blendv_pd(_mm256_set1_pd(-0.0), hiddenRate[b], inUse);
    }
    notFinite = _mm256_or_pd(notFinite, bad);
  }

  // Phase 2: input-to-hidden weights. The rows of zero inputs too unless
  // skipping them keeps the bits; then with every row's own activation.
  const __m128 lastKept = Beyond4(lastLanes);
  const bool skipZeroRows = zeroRowsClean && _mm256_testz_pd(notFinite, notFinite) != 0;
  if (skipZeroRows && unit) {
    UpdateInputWeights<H, true>(net, rows, false, hiddenRate, lastKept);
  } else {
    UpdateInputWeights<H, false>(net, rows, !skipZeroRows, hiddenRate, lastKept);
  }
}

// The learning step on the state as it stands.
template <int H, int Q>
void LearnFromState(NetState& net) {
  const int inputs = netConfig.inputCount;
  const int outputs = netConfig.outputCount;
  const InputRows& rows = RowsOf(&net.inputAct[1], inputs, 0);
  const bool unit = rows.binary && net.inputAct[0] == 1.0f;
  __m256d o[Q], t[Q], h[H];
#pragma GCC unroll 4
  for (int q = 0; q < Q; ++q) {
    const int first = BlockStart<Q>(q, outputs);
    o[q] = _mm256_cvtps_pd(_mm_loadu_ps(&net.outputAct[1 + first]));
    t[q] = _mm256_cvtps_pd(_mm_loadu_ps(&net.teacherOut[1 + first]));
  }
#pragma GCC unroll 8
  for (int b = 0; b < H; ++b) h[b] = _mm256_cvtps_pd(_mm_loadu_ps(&net.hiddenAct[1 + 4 * b]));
  const bool clean =
      CheckZeroRows<H, false, true>(net, rows, inputs, netConfig.hiddenCount).noNegativeZeros;
  Learn<H, Q>(net, rows, unit, o, t, h, clean);
}

// One pattern step: the pattern's cells to the inputs and teacher values,
// forward propagation, learning.
template <int H, int Q>
void Step(NetState& net, const float* cell, int slot) {
  const int inputs = netConfig.inputCount;
  const int outputs = netConfig.outputCount;
  CopyFloats(&net.inputAct[1], &cell[1], inputs);
  CopyFloats(&net.teacherOut[1], &cell[inputs + 1], outputs);
  // The inputs read from the pattern row rather than from the copy, whose
  // last vector may straddle two stores.
  const InputRows& rows = RowsOf(&cell[1], inputs, slot);
  const bool unit = rows.binary && net.inputAct[0] == 1.0f;
  Activations<H, Q> act;
  Propagate<H, Q>(net, rows, unit, true, act);
  // One pass checks the skipped rows for both phases (learning does not
  // change them before phase 2).
  const ZeroRows zeroRows = CheckZeroRows<H, true, true>(net, rows, inputs, netConfig.hiddenCount);
  if (!zeroRows.finite) {
    plain::PropagateOutput(net);
    LearnFromState<H, Q>(net);
    return;
  }
  __m256d t[Q];
#pragma GCC unroll 4
  for (int q = 0; q < Q; ++q) {
    t[q] = _mm256_cvtps_pd(_mm_loadu_ps(&cell[inputs + 1 + BlockStart<Q>(q, outputs)]));
  }
  Learn<H, Q>(net, rows, unit, act.output, t, act.hidden, zeroRows.noNegativeZeros);
}

// The kernels are written for the sizes the data model allows.
bool SizesInRange() {
  return netConfig.inputCount >= 1 && netConfig.inputCount <= MaxInputs &&
         netConfig.hiddenCount >= 1 && netConfig.hiddenCount <= MaxHidden &&
         netConfig.outputCount >= 1 && netConfig.outputCount <= MaxOutputs;
}

// Runs f.template operator()<H, Q>() for the unit counts of the
// configuration.
template <class F>
void WithBlocks(F&& f) {
  const auto withQ = [&f]<int H>() {
    switch ((netConfig.outputCount + 3) / 4) {
      case 1:
        f.template operator()<H, 1>();
        break;
      case 2:
        f.template operator()<H, 2>();
        break;
      default:
        f.template operator()<H, 3>();
        break;
    }
  };
  switch ((netConfig.hiddenCount + 3) / 4) {
    case 1:
      withQ.template operator()<1>();
      break;
    case 2:
      withQ.template operator()<2>();
      break;
    case 3:
      withQ.template operator()<3>();
      break;
    case 4:
      withQ.template operator()<4>();
      break;
    default:
      withQ.template operator()<5>();
      break;
  }
}

// Forward propagation on the state as it stands; false when the skipped
// rows need the full computation.
bool PropagateState(NetState& net, bool outputs) {
  const int inputs = netConfig.inputCount;
  const InputRows& rows = RowsOf(&net.inputAct[1], inputs, 0);
  const bool unit = rows.binary && net.inputAct[0] == 1.0f;
  bool kept = true;
  WithBlocks([&]<int H, int Q>() {
    Activations<H, Q> act;
    Propagate<H, Q>(net, rows, unit, outputs, act);
    kept = CheckZeroRows<H, true, false>(net, rows, inputs, netConfig.hiddenCount).finite;
  });
  return kept;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points.

void fast::PropagateHidden(NetState& net) {
  if (!SizesInRange() || !PropagateState(net, false)) plain::PropagateHidden(net);
}

void fast::PropagateOutput(NetState& net) {
  if (!SizesInRange() || !PropagateState(net, true)) plain::PropagateOutput(net);
}

void fast::PresentPattern(NetState& net, const PatternTable& table, int16_t p) {
  const int inputs = netConfig.inputCount;
  if (!SizesInRange()) {
    plain::PresentPattern(net, table, p);
    return;
  }
  CopyFloats(&net.inputAct[1], &table[p][1], inputs);
  CopyFloats(&net.teacherOut[1], &table[p][inputs + 1], netConfig.outputCount);
  fast::PropagateOutput(net);
}

void fast::LearnPattern(NetState& net) {
  if (!SizesInRange()) {
    plain::LearnPattern(net);
    return;
  }
  WithBlocks([&]<int H, int Q>() { LearnFromState<H, Q>(net); });
}

void fast::TrainPattern(NetState& net, const PatternTable& table, int16_t p) {
  if (!SizesInRange()) {
    plain::TrainPattern(net, table, p);
    return;
  }
  WithBlocks([&]<int H, int Q>() { Step<H, Q>(net, table[p], SlotOf(p)); });
}

void fast::Exp4(const double in[4], double out[4]) {
  _mm256_storeu_pd(out, expkernel::Exp<AvxOps>(_mm256_loadu_pd(in)));
}
