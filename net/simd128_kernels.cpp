// The vector kernels of the browser build: propagation and learning with
// WebAssembly SIMD128 (-msimd128), giving the bits of the plain kernels.
// WebAssembly has no deterministic fused multiply-add, so every one is
// emulated exactly (net/fma_simd128.h), lane for lane as the plain kernels'
// fmaemu::Fma does.
//
// How the bits are kept, and what is saved:
// - Hidden sums, with inputs of 0 or 1 (anything else: the plain kernels):
//   the product 1 * w is exact, so fmaf(1, w, s) is the float sum s + w. A
//   sum starts at +0 and a float sum is -0 only when both terms are, so no
//   sum is ever -0; then fmaf(0, w, s) = s + (+-0) = s for every finite w,
//   and the rows of zero inputs are skipped once their weights are checked
//   finite (a sum of them that is finite proves it).
// - Output sums: fmaf(h, w, s) on double lanes, exact product plus sum,
//   rounded to double, then to float; where a sum rounded to double lies on
//   a midpoint between floats, the layer is computed again with the sums
//   rounded to odd.
// - Hidden error sums: the double fma of error term and float weight, from
//   the error term split in halves (each half times a float is exact).
// - Updates w := (delta * rate) * a + w in double lanes. For a = 0 this is
//   w + (+-0), which is w unless w is -0 or the error term is not finite:
//   the rows of zero inputs are skipped when neither holds. No start weight
//   is -0 (near zero, u / 5 + offset is a multiple of 2^-56: +0 when it
//   cancels, else far above what narrows to zero), and an update gives -0
//   only when a nonzero double below 2^-150 narrows to float: the error
//   term's 53 bits must reach below 2^-150, so it and the weight it nearly
//   cancels lie below about 2^-97. Nothing keeps a long run from that, so
//   the kernels check (one pass over the rows) rather than assume.
// - The sigmoid is the quick form of net/sigmoid_kernel.h (plain
//   operations, no emulated fused multiply-add), which flags the lanes whose
//   float it cannot vouch for; then both lanes take the exact way: Exp on
//   two lanes with emulated fused multiply-adds, without range checks where
//   the reduced argument proves them unneeded, and the scalar Exp for the
//   lanes that fails for (tiny sums).
//
// Built only for the browser build with SIMD128 (net/CMakeLists.txt), for
// engines that all run it: fast::Supported() is always true there.

#include <wasm_simd128.h>

#include <cstdint>
#include <cstring>

#include "net/exp_kernel.h"
#include "net/exponential.h"
#include "net/fma_emulation.h"
#include "net/fma_simd128.h"
#include "net/kernels.h"
#include "net/sigmoid_kernel.h"

using fmasimd::V;

namespace {

// Not const, so that the compiler loads them instead of rebuilding each
// vector constant at every use.
double constantSource[] = {
    1.0, 134217729.0, fmaemu::FastProductMin, fmaemu::FastSumMax, fmaemu::FastFactorMax, 0x1p-126};
int64_t integerSource[] = {0x1fffffff, 0x10000000};

}  // namespace

fmasimd::Constants fmasimd::LoadConstants() {
  Constants k;
  k.zero = wasm_f64x2_splat(0.0);
  k.one64 = wasm_i64x2_splat(1);
  k.splitter = wasm_v128_load64_splat(&constantSource[1]);
  k.productMin = wasm_v128_load64_splat(&constantSource[2]);
  k.sumMax = wasm_v128_load64_splat(&constantSource[3]);
  k.factorMax = wasm_v128_load64_splat(&constantSource[4]);
  k.low29 = wasm_v128_load64_splat(&integerSource[0]);
  k.floatHalfStep = wasm_v128_load64_splat(&integerSource[1]);
  k.floatNormalMin = wasm_v128_load64_splat(&constantSource[5]);
  return k;
}

namespace {

V expSuspect;  // lanes that Exp2 computes again with the scalar Exp

// Exp's operations on two lanes. Where the reduced argument r satisfies
// 2^-100 <= |r| <= 0.35, every fused multiply-add of Exp is in the
// emulation's fast range: its products are at least 2^-900 (the smallest is
// q811 * r^8 > 2^-25 * 2^-800) or, with k = 0, exactly zero on a nonzero
// (r = x) or a +0 (c) addend; the operands are below 1500. Reduced marks the
// lanes where that fails (tiny or zero r, NaN), and Exp2 computes them again
// with the scalar Exp. The FmaSmall steps have |a * b| <= |c| / 8 there (q01
// is the closest: 0.35 / 6 against 0.5), as FmaSmallSuspect needs; the
// lanes it suspects go to the scalar Exp too.
struct WasmOps {
  using Real = V;
  static Real Constant(double c) { return wasm_f64x2_splat(c); }
  static Real Add(Real a, Real b) { return wasm_f64x2_add(a, b); }
  static Real Sub(Real a, Real b) { return wasm_f64x2_sub(a, b); }
  static Real Mul(Real a, Real b) { return wasm_f64x2_mul(a, b); }
  static Real Fma(Real a, Real b, Real c) {
    return fmasimd::FmaInRange(a, b, c, fmasimd::LiteralConstants());
  }
  static Real FmaExact(Real a, Real b, Real c) { return wasm_f64x2_add(wasm_f64x2_mul(a, b), c); }
  static Real FmaSmall(Real a, Real b, Real c) {
    return fmasimd::FmaSmallSuspect(a, b, c, expSuspect, fmasimd::LiteralConstants());
  }
  static Real Reduced(Real r) {
    const V magnitude = wasm_f64x2_abs(r);
    const V inRange = wasm_v128_and(wasm_f64x2_ge(magnitude, wasm_f64x2_splat(0x1p-100)),
                                    wasm_f64x2_le(magnitude, wasm_f64x2_splat(0.35)));
    expSuspect = wasm_v128_or(expSuspect, wasm_v128_not(inRange));
    return r;
  }
  static Real Clamp(Real x, Real lo, Real hi) {
    x = wasm_v128_bitselect(lo, x, wasm_f64x2_lt(x, lo));
    return wasm_v128_bitselect(hi, x, wasm_f64x2_gt(x, hi));
  }
  static Real Exponent(Real biased) { return wasm_i64x2_shl(biased, 52); }
};

// Exp on two lanes: the bits of the scalar Exp.
V Exp2(V x) {
  expSuspect = wasm_i64x2_splat(0);
  const V y = expkernel::Exp<WasmOps>(x);
  if (!wasm_v128_any_true(expSuspect)) return y;
  return wasm_f64x2_make(Exp(wasm_f64x2_extract_lane(x, 0)), Exp(wasm_f64x2_extract_lane(x, 1)));
}

// sigmoidkernel::QuickSigmoid's operations on two lanes.
struct QuickSigmoidOps {
  using Real = V;
  V flagged = wasm_i64x2_splat(0);
  static Real Constant(double c) { return wasm_f64x2_splat(c); }
  static Real Add(Real a, Real b) { return wasm_f64x2_add(a, b); }
  static Real Sub(Real a, Real b) { return wasm_f64x2_sub(a, b); }
  static Real Mul(Real a, Real b) { return wasm_f64x2_mul(a, b); }
  static Real Div(Real a, Real b) { return wasm_f64x2_div(a, b); }
  static Real Exponent(Real biased) { return wasm_i64x2_shl(biased, 52); }
  void FlagUnlessWithin(Real y, double limit) {
    flagged = wasm_v128_or(
        flagged, wasm_v128_not(wasm_f64x2_le(wasm_f64x2_abs(y), wasm_f64x2_splat(limit))));
  }
  void FlagNearFloatMidpoint(Real d) {
    constexpr long long margin = sigmoidkernel::MidpointMargin;
    const V low = wasm_v128_and(wasm_i64x2_add(d, wasm_i64x2_splat(margin - (1 << 28))),
                                wasm_i64x2_splat((1 << 29) - 1));
    flagged = wasm_v128_or(flagged, wasm_i64x2_lt(low, wasm_i64x2_splat(2 * margin + 1)));
  }
};

// Sigmoid of two float sums held as doubles, 1 / (exp(-x) + 1), as float
// values held as doubles: the quick form, or, where it cannot vouch for
// its float, the exact one.
V Sigmoid2(V x) {
  QuickSigmoidOps ops;
  const V quick = sigmoidkernel::QuickSigmoid(ops, x);
  if (!wasm_v128_any_true(ops.flagged)) return fmasimd::RoundToFloat(quick);
  const V one = wasm_f64x2_splat(1.0);
  return fmasimd::RoundToFloat(wasm_f64x2_div(one, wasm_f64x2_add(Exp2(wasm_f64x2_neg(x)), one)));
}

// Stores the first n (1 or 2) lanes of x, rounded to float, at p.
void StoreFloats2(float* p, V x, int n) {
  const V f = wasm_f32x4_demote_f64x2_zero(x);
  if (n >= 2) {
    wasm_v128_store64_lane(p, f, 0);
  } else {
    wasm_v128_store32_lane(p, f, 0);
  }
}

// Two floats at p, widened.
V LoadFloats2(const float* p) {
  return wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(p));
}

int Lanes(int n, int first, int width) {
  return n - first < width ? n - first : width;
}

bool SizesInRange() {
  return netConfig.inputCount >= 1 && netConfig.inputCount <= MaxInputs &&
         netConfig.hiddenCount >= 1 && netConfig.hiddenCount <= MaxHidden &&
         netConfig.outputCount >= 1 && netConfig.outputCount <= MaxOutputs;
}

// True when the bias input is 1 and every other input 0 or 1 (-0 counts as 0).
bool InputsAreBits(const NetState& net, int inputs) {
  if (net.inputAct[0] != 1.0f) return false;
  for (int i = 1; i <= inputs; ++i) {
    if (net.inputAct[i] != 0.0f && net.inputAct[i] != 1.0f) return false;
  }
  return true;
}

// The hidden activations, for Groups = ceil(hidden / 4) (a constant, so that
// the sums stay in registers); false when a skipped row held a weight that
// is not finite (the caller then runs the plain kernels).
template <int Groups>
bool HiddenLayer(NetState& net, int inputs, int hidden) {
  constexpr int groups = Groups;
  V sum[Groups], skipped[Groups];
  const V zero = wasm_f32x4_splat(0.0f);
  // Bias row: fmaf(1, w, +0) = w + 0.
  for (int g = 0; g < groups; ++g) {
    sum[g] = wasm_f32x4_add(wasm_v128_load(&net.weightInHid[0][1 + 4 * g]), zero);
    skipped[g] = zero;
  }
  for (int i = 1; i <= inputs; ++i) {
    const float* row = &net.weightInHid[i][1];
    if (net.inputAct[i] != 0.0f) {
      for (int g = 0; g < groups; ++g) sum[g] = wasm_f32x4_add(sum[g], wasm_v128_load(row + 4 * g));
    } else {
      for (int g = 0; g < groups; ++g) {
        skipped[g] = wasm_f32x4_add(skipped[g], wasm_v128_load(row + 4 * g));
      }
    }
  }
  // Finite sums of the skipped rows, in the lanes in use: x - x is 0 there.
  V bad = wasm_i32x4_splat(0);
  for (int g = 0; g < groups; ++g) {
    V difference = wasm_f32x4_sub(skipped[g], skipped[g]);
    const V notZero = wasm_f32x4_ne(difference, zero);
    const int lanes = Lanes(hidden, 4 * g, 4);
    const V inUse = wasm_i32x4_gt(wasm_i32x4_splat(lanes), wasm_i32x4_make(0, 1, 2, 3));
    bad = wasm_v128_or(bad, wasm_v128_and(notZero, inUse));
  }
  if (wasm_v128_any_true(bad)) return false;

  float act[4 * Groups];
  for (int g = 0; g < groups; ++g) {
    const V low = Sigmoid2(wasm_f64x2_promote_low_f32x4(sum[g]));
    const V high =
        Sigmoid2(wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(sum[g], sum[g], 2, 3, 0, 1)));
    wasm_v128_store64_lane(&act[4 * g], wasm_f32x4_demote_f64x2_zero(low), 0);
    wasm_v128_store64_lane(&act[4 * g + 2], wasm_f32x4_demote_f64x2_zero(high), 0);
  }
  std::memcpy(&net.hiddenAct[1], act, sizeof(float) * static_cast<size_t>(hidden));
  return true;
}

constexpr int OutputPairs = (MaxOutputs + 1) / 2;

// True when the first n lanes of the pairs in sum are finite.
bool AllFinite(const V* sum, int pairs, int n) {
  const V infinity = wasm_f64x2_splat(__builtin_inf());
  V finite = wasm_i64x2_splat(-1);
  for (int p = 0; p < pairs; ++p) {
    const V lane = wasm_f64x2_lt(wasm_f64x2_abs(sum[p]), infinity);
    finite = wasm_v128_and(
        finite, Lanes(n, 2 * p, 2) == 2 ? lane : wasm_v128_or(lane, wasm_i64x2_make(0, -1)));
  }
  return wasm_i64x2_all_true(finite);
}

// The output activations, for Pairs = ceil(outputs / 2); false when a sum
// is not finite (the caller then runs the plain kernels, whose emulation is
// exact for every input).
template <int Pairs>
bool OutputLayer(NetState& net, int hidden, int outputs, const fmasimd::Constants& k) {
  constexpr int pairs = Pairs;
  V sum[Pairs];
  for (int q = 0; q < pairs; ++q) sum[q] = k.zero;
  V suspect = wasm_i64x2_splat(0);
  for (int j = 0; j <= hidden; ++j) {  // bias term first
    const V h = wasm_f64x2_splat(net.hiddenAct[j]);
    for (int q = 0; q < pairs; ++q) {
      sum[q] = fmasimd::FmaFloatSuspect(h, LoadFloats2(&net.weightHidOut[j][1 + 2 * q]), sum[q],
                                        suspect, k);
    }
  }
  if (wasm_v128_any_true(suspect)) {  // a midpoint on the way: all again, exactly
    for (int q = 0; q < pairs; ++q) sum[q] = k.zero;
    for (int j = 0; j <= hidden; ++j) {
      const V h = wasm_f64x2_splat(net.hiddenAct[j]);
      for (int q = 0; q < pairs; ++q) {
        sum[q] = fmasimd::FmaFloat(h, LoadFloats2(&net.weightHidOut[j][1 + 2 * q]), sum[q], k);
      }
    }
  }
  if (!AllFinite(sum, pairs, outputs)) return false;
  for (int q = 0; q < pairs; ++q) {
    StoreFloats2(&net.outputAct[1 + 2 * q], Sigmoid2(sum[q]), Lanes(outputs, 2 * q, 2));
  }
  return true;
}

bool Propagate(NetState& net, bool outputs) {
  if (!SizesInRange()) return false;
  const int inputs = netConfig.inputCount;
  const int hidden = netConfig.hiddenCount;
  if (!InputsAreBits(net, inputs)) return false;
  bool done = false;
  switch ((hidden + 3) / 4) {
    case 1:
      done = HiddenLayer<1>(net, inputs, hidden);
      break;
    case 2:
      done = HiddenLayer<2>(net, inputs, hidden);
      break;
    case 3:
      done = HiddenLayer<3>(net, inputs, hidden);
      break;
    case 4:
      done = HiddenLayer<4>(net, inputs, hidden);
      break;
    default:
      done = HiddenLayer<5>(net, inputs, hidden);
      break;
  }
  if (!done) return false;
  if (!outputs) return true;
  const int count = netConfig.outputCount;
  const fmasimd::Constants k = fmasimd::LoadConstants();
  switch ((count + 1) / 2) {
    case 1:
      return OutputLayer<1>(net, hidden, count, k);
    case 2:
      return OutputLayer<2>(net, hidden, count, k);
    case 3:
      return OutputLayer<3>(net, hidden, count, k);
    case 4:
      return OutputLayer<4>(net, hidden, count, k);
    default:
      return OutputLayer<5>(net, hidden, count, k);
  }
}

// ---------------------------------------------------------------------------
// Learning.

constexpr int HiddenPairs = (MaxHidden + 1) / 2;

// The hidden error sums over k of fma(delta_k, w_jk, s), rounded to float
// after every term, for hidden units j in lane pairs; column[k][j] holds
// w_jk as phase 1 left it, widened. With finite floats o, t and w, an error
// term ((1 - o) * o) * (t - o) is 0 or between 2^-299 and 2^385 in size, so
// every product is 0 or between 2^-448 and 2^513: inside the emulation's
// fast range, with no checks. Whatever is not finite ends its sum NaN or
// infinite; then the scalar emulation computes every sum again.
template <int Pairs>
void HiddenErrorSums(const double* delta, const double (*column)[MaxHidden + 2], int hidden,
                     int outputs, V* sum, const fmasimd::Constants& k) {
  constexpr int pairs = Pairs;
  for (int p = 0; p < pairs; ++p) sum[p] = k.zero;
  for (int o = 1; o <= outputs; ++o) {
    // delta = high + low, each half times a float exact: the exact product
    // as a pair comes from a two-sum of the halves' products.
    const V d = wasm_f64x2_splat(delta[o]);
    const fmasimd::Pair dSplit = fmasimd::Split(d, k);
    const V deltaZero = wasm_f64x2_eq(d, k.zero);
    for (int p = 0; p < pairs; ++p) {
      const V w = wasm_v128_load(&column[o][1 + 2 * p]);
      const V high = wasm_f64x2_mul(dSplit.high, w);
      const V low = wasm_f64x2_mul(dSplit.low, w);
      // The rounded product is high + low rounded, with the sign of a zero
      // product right; its error comes as in a fast two-sum (|high| >= |low|).
      const V rounded = wasm_f64x2_mul(d, w);
      const fmasimd::Pair product{rounded, wasm_f64x2_sub(low, wasm_f64x2_sub(rounded, high))};
      const V zero = wasm_v128_or(deltaZero, wasm_f64x2_eq(w, k.zero));
      sum[p] = fmasimd::RoundToFloat(fmasimd::FmaDoubleFinite(product, zero, sum[p], k));
    }
  }
  if (AllFinite(sum, pairs, hidden)) return;
  double s[2 * HiddenPairs];
  for (int j = 1; j <= hidden; ++j) {
    float f = 0.0f;
    for (int o = 1; o <= outputs; ++o) {
      f = static_cast<float>(fmaemu::Fma(delta[o], column[o][j], static_cast<double>(f)));
    }
    s[j - 1] = f;
  }
  for (int p = 0; p < pairs; ++p) sum[p] = wasm_v128_load(&s[2 * p]);
}

// True when no weight in the rows of zero inputs, in the units in use, is -0,
// for Groups = ceil(hidden / 4) (a constant, so that the minima stay in
// registers). As an integer, -0 is the smallest int32: it is there when the
// lane's minimum is.
template <int Groups>
bool NoNegativeZerosOnZeroInputs(const NetState& net, int inputs, int hidden) {
  const V negativeZero = wasm_i32x4_splat(INT32_MIN);
  V least[Groups];
  for (int g = 0; g < Groups; ++g) least[g] = wasm_i32x4_splat(INT32_MAX);
  for (int i = 1; i <= inputs; ++i) {
    if (net.inputAct[i] != 0.0f) continue;
    for (int g = 0; g < Groups; ++g) {
      least[g] = wasm_i32x4_min(least[g], wasm_v128_load(&net.weightInHid[i][1 + 4 * g]));
    }
  }
  V any = wasm_i32x4_splat(0);
  for (int g = 0; g < Groups; ++g) {
    const V inUse =
        wasm_i32x4_gt(wasm_i32x4_splat(Lanes(hidden, 4 * g, 4)), wasm_i32x4_make(0, 1, 2, 3));
    any = wasm_v128_or(any, wasm_v128_and(wasm_i32x4_eq(least[g], negativeZero), inUse));
  }
  return !wasm_v128_any_true(any);
}

bool NoNegativeZerosOnZeroInputs(const NetState& net, int inputs, int hidden) {
  switch ((hidden + 3) / 4) {
    case 1:
      return NoNegativeZerosOnZeroInputs<1>(net, inputs, hidden);
    case 2:
      return NoNegativeZerosOnZeroInputs<2>(net, inputs, hidden);
    case 3:
      return NoNegativeZerosOnZeroInputs<3>(net, inputs, hidden);
    case 4:
      return NoNegativeZerosOnZeroInputs<4>(net, inputs, hidden);
    default:
      return NoNegativeZerosOnZeroInputs<5>(net, inputs, hidden);
  }
}

// Row i of weightInHid: w := (deltaRate * a) + w, a = inputAct[i].
void UpdateInputRow(NetState& net, int i, int hidden, const V* deltaRate) {
  const V a = wasm_f64x2_splat(net.inputAct[i]);
  float* row = &net.weightInHid[i][1];
  const int pairs = (hidden + 1) / 2;
  for (int p = 0; p < pairs; ++p) {
    const V w = LoadFloats2(row + 2 * p);
    StoreFloats2(row + 2 * p, wasm_f64x2_add(wasm_f64x2_mul(deltaRate[p], a), w),
                 Lanes(hidden, 2 * p, 2));
  }
}

void Learn(NetState& net) {
  const int inputs = netConfig.inputCount;
  const int hidden = netConfig.hiddenCount;
  const int outputs = netConfig.outputCount;
  const fmasimd::Constants k = fmasimd::LoadConstants();
  const V rate = wasm_f64x2_splat(netConfig.learningRate);
  const V one = wasm_f64x2_splat(1.0);

  // Output error terms ((1 - o) * o) * (t - o), by pairs of outputs, and
  // times the learning rate.
  const int outputPairs = (outputs + 1) / 2;
  V outDeltaRate[OutputPairs];
  double outDelta[2 * OutputPairs + 1];  // by k
  for (int q = 0; q < outputPairs; ++q) {
    const V o = LoadFloats2(&net.outputAct[1 + 2 * q]);
    const V t = LoadFloats2(&net.teacherOut[1 + 2 * q]);
    const V d = wasm_f64x2_mul(wasm_f64x2_mul(wasm_f64x2_sub(one, o), o), wasm_f64x2_sub(t, o));
    outDeltaRate[q] = wasm_f64x2_mul(d, rate);
    wasm_v128_store(&outDelta[1 + 2 * q], d);
  }

  // Phase 1: hidden-to-output weights; j sending (0 = bias). The new
  // weights also go, widened, to column[k][j] for the hidden error sums.
  double column[MaxOutputs + 2][MaxHidden + 2];
  for (int j = 0; j <= hidden; ++j) {
    const V h = wasm_f64x2_splat(net.hiddenAct[j]);
    float* row = &net.weightHidOut[j][1];
    for (int q = 0; q < outputPairs; ++q) {
      const V w = LoadFloats2(row + 2 * q);
      const V updated =
          fmasimd::RoundToFloat(wasm_f64x2_add(wasm_f64x2_mul(outDeltaRate[q], h), w));
      const int lanes = Lanes(outputs, 2 * q, 2);
      StoreFloats2(row + 2 * q, updated, lanes);
      column[1 + 2 * q][j] = wasm_f64x2_extract_lane(updated, 0);
      if (lanes == 2) column[2 + 2 * q][j] = wasm_f64x2_extract_lane(updated, 1);
    }
  }
  // Lanes past the last hidden unit read the column's next entry: defined.
  for (int o = 1; o <= outputs; ++o) column[o][hidden + 1] = 0.0;

  // Hidden error terms ((1 - h) * h) * s, times the learning rate.
  const int hiddenPairs = (hidden + 1) / 2;
  V sum[HiddenPairs], hiddenRate[HiddenPairs];
  switch (hiddenPairs) {
    case 1:
      HiddenErrorSums<1>(outDelta, column, hidden, outputs, sum, k);
      break;
    case 2:
      HiddenErrorSums<2>(outDelta, column, hidden, outputs, sum, k);
      break;
    case 3:
      HiddenErrorSums<3>(outDelta, column, hidden, outputs, sum, k);
      break;
    case 4:
      HiddenErrorSums<4>(outDelta, column, hidden, outputs, sum, k);
      break;
    case 5:
      HiddenErrorSums<5>(outDelta, column, hidden, outputs, sum, k);
      break;
    case 6:
      HiddenErrorSums<6>(outDelta, column, hidden, outputs, sum, k);
      break;
    case 7:
      HiddenErrorSums<7>(outDelta, column, hidden, outputs, sum, k);
      break;
    case 8:
      HiddenErrorSums<8>(outDelta, column, hidden, outputs, sum, k);
      break;
    case 9:
      HiddenErrorSums<9>(outDelta, column, hidden, outputs, sum, k);
      break;
    default:
      HiddenErrorSums<10>(outDelta, column, hidden, outputs, sum, k);
      break;
  }
  V notFinite = wasm_i64x2_splat(0);
  const V infinity = wasm_f64x2_splat(__builtin_inf());
  for (int p = 0; p < hiddenPairs; ++p) {
    const V h = LoadFloats2(&net.hiddenAct[1 + 2 * p]);
    const V delta = wasm_f64x2_mul(wasm_f64x2_mul(wasm_f64x2_sub(one, h), h), sum[p]);
    hiddenRate[p] = wasm_f64x2_mul(delta, rate);
    // Only the lanes in use count: !(|x| < inf) is true for inf and NaN.
    const V bad = wasm_v128_not(wasm_f64x2_lt(wasm_f64x2_abs(hiddenRate[p]), infinity));
    const V inUse = Lanes(hidden, 2 * p, 2) == 2 ? wasm_i64x2_splat(-1) : wasm_i64x2_make(-1, 0);
    notFinite = wasm_v128_or(notFinite, wasm_v128_and(bad, inUse));
  }

  // Phase 2: input-to-hidden weights; rows are independent of each other.
  const bool skipZeroRows =
      !wasm_v128_any_true(notFinite) && NoNegativeZerosOnZeroInputs(net, inputs, hidden);
  for (int i = 0; i <= inputs; ++i) {
    if (skipZeroRows && i > 0 && net.inputAct[i] == 0.0f) continue;
    UpdateInputRow(net, i, hidden, hiddenRate);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry points.

void fast::PropagateHidden(NetState& net) {
  if (!Propagate(net, false)) plain::PropagateHidden(net);
}

void fast::PropagateOutput(NetState& net) {
  if (!Propagate(net, true)) plain::PropagateOutput(net);
}

void fast::PresentPattern(NetState& net, const PatternTable& table, int16_t p) {
  const int inputs = netConfig.inputCount;
  const int outputs = netConfig.outputCount;
  for (int c = 1; c <= inputs; ++c) net.inputAct[c] = table[p][c];
  for (int k = 1; k <= outputs; ++k) net.teacherOut[k] = table[p][inputs + k];
  fast::PropagateOutput(net);
}

void fast::LearnPattern(NetState& net) {
  if (!SizesInRange()) {
    plain::LearnPattern(net);
    return;
  }
  Learn(net);
}

void fast::TrainPattern(NetState& net, const PatternTable& table, int16_t p) {
  fast::PresentPattern(net, table, p);
  fast::LearnPattern(net);
}

void fast::Exp4(const double in[4], double out[4]) {
  wasm_v128_store(out, Exp2(wasm_v128_load(in)));
  wasm_v128_store(out + 2, Exp2(wasm_v128_load(in + 2)));
}

bool fast::Supported() {
  return true;
}
