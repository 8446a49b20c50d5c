// The fused multiply-add emulations of net/fma_emulation.h on two double
// lanes of WebAssembly SIMD128, the same steps lane for lane, so that they
// give the same bits. Only for builds with -msimd128.
#pragma once

#include <wasm_simd128.h>

namespace fmasimd {

using V = v128_t;

// The constants the emulations use, loaded once per kernel call (Emscripten
// would otherwise rebuild each vector constant at every use).
struct Constants {
  V zero;            // 0 in every lane
  V one64;           // the 64-bit integer 1
  V splitter;        // 2^27 + 1
  V productMin;      // FastProductMin
  V sumMax;          // FastSumMax
  V factorMax;       // FastFactorMax
  V low29;           // the 64-bit integer 2^29 - 1
  V floatHalfStep;   // the 64-bit integer 2^28
  V floatNormalMin;  // 2^-126
};
Constants LoadConstants();
// The same as literals, which the compiler folds where they meet other
// constants (splitting a constant, say).
inline Constants LiteralConstants() {
  return {wasm_f64x2_splat(0.0),        wasm_i64x2_splat(1),          wasm_f64x2_splat(134217729.0),
          wasm_f64x2_splat(0x1p-900),   wasm_f64x2_splat(0x1p1020),   wasm_f64x2_splat(0x1p995),
          wasm_i64x2_splat(0x1fffffff), wasm_i64x2_splat(0x10000000), wasm_f64x2_splat(0x1p-126)};
}

struct Pair {
  V high, low;
};

inline Pair TwoSum(V a, V b) {
  const V s = wasm_f64x2_add(a, b);
  const V bPart = wasm_f64x2_sub(s, a);
  const V aPart = wasm_f64x2_sub(s, bPart);
  return {s, wasm_f64x2_add(wasm_f64x2_sub(a, aPart), wasm_f64x2_sub(b, bPart))};
}

// As fmaemu::ToOdd, per lane: an inexact sum with an even last bit steps
// one unit toward the exact value (+1 on the bits when the error has the
// sign of the sum, -1 otherwise; the signs compared as 64-bit integers,
// which engines do in one instruction where a 64-bit arithmetic shift takes
// several).
inline V ToOdd(V s, V e, const Constants& k) {
  const V even = wasm_i64x2_eq(wasm_v128_and(s, k.one64), k.zero);
  const V inexact = wasm_v128_or(wasm_f64x2_lt(e, k.zero), wasm_f64x2_gt(e, k.zero));
  const V step = wasm_v128_or(wasm_i64x2_lt(wasm_v128_xor(s, e), k.zero), k.one64);
  return wasm_i64x2_add(s, wasm_v128_and(step, wasm_v128_and(even, inexact)));
}

// As ToOdd where the error is not NaN.
inline V ToOddFinite(V s, V e, const Constants& k) {
  const V even = wasm_i64x2_eq(wasm_v128_and(s, k.one64), k.zero);
  const V step = wasm_v128_or(wasm_i64x2_lt(wasm_v128_xor(s, e), k.zero), k.one64);
  return wasm_i64x2_add(s, wasm_v128_and(step, wasm_v128_and(even, wasm_f64x2_ne(e, k.zero))));
}

// A float value held in a double lane, rounded to float and widened again.
// The empty statement between the two keeps clang from splitting the pair
// into lane extractions and scalar conversions (four instructions a lane).
inline V RoundToFloat(V x) {
  V narrowed = wasm_f32x4_demote_f64x2_zero(x);
  __asm__("" : "+r"(narrowed));
  return wasm_f64x2_promote_low_f32x4(narrowed);
}

// Single-precision a * b + c on two lanes of floats held as doubles; the
// result is the float, widened. Exact for every input, as fmaemu::Fma.
inline V FmaFloat(V a, V b, V c, const Constants& k) {
  const Pair sum = TwoSum(wasm_f64x2_mul(a, b), c);
  return RoundToFloat(ToOdd(sum.high, sum.low, k));
}

inline Pair Split(V a, const Constants& k) {
  const V t = wasm_f64x2_mul(a, k.splitter);
  const V high = wasm_f64x2_sub(t, wasm_f64x2_sub(t, a));
  return {high, wasm_f64x2_sub(a, high)};
}

// a * b as the exact pair (rounded product, error), from the splits.
inline Pair TwoProduct(V a, Pair aSplit, V b, Pair bSplit) {
  const V p = wasm_f64x2_mul(a, b);
  const V e = wasm_f64x2_add(
      wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_sub(wasm_f64x2_mul(aSplit.high, bSplit.high), p),
                                    wasm_f64x2_mul(aSplit.high, bSplit.low)),
                     wasm_f64x2_mul(aSplit.low, bSplit.high)),
      wasm_f64x2_mul(aSplit.low, bSplit.low));
  return {p, e};
}

// Double-precision a * b + c on two lanes, given the exact product, as
// fmaemu::Fma's fast path; `zero` marks the lanes whose product is exactly
// zero (a or b zero), which take the plain sum. Lanes outside the fast
// path's range clear their bits in `ok`, and the caller computes them
// again with fmaemu::Fma. The factors must be at most FastFactorMax (or
// NaN) in magnitude; the callers' operands are bounded so.
inline V FmaDouble(Pair product, V zero, V c, V& ok, const Constants& k) {
  const Pair high = TwoSum(c, product.high);
  const Pair low = TwoSum(high.low, product.low);
  const V fused = wasm_f64x2_add(high.high, ToOdd(low.high, low.low, k));
  const V p = wasm_f64x2_abs(product.high);
  const V inRange =
      wasm_v128_and(wasm_v128_and(wasm_f64x2_ge(p, k.productMin), wasm_f64x2_le(p, k.sumMax)),
                    wasm_f64x2_le(wasm_f64x2_abs(c), k.sumMax));
  ok = wasm_v128_and(ok, wasm_v128_or(inRange, zero));
  return wasm_v128_bitselect(wasm_f64x2_add(product.high, c), fused, zero);
}

// As FmaDouble for callers that check the results afterwards instead of
// the range: every product zero or at least FastProductMin, every operand
// below FastFactorMax, and every lane that met a NaN or an infinity ends
// NaN or infinite.
inline V FmaDoubleFinite(Pair product, V zero, V c, const Constants& k) {
  const Pair high = TwoSum(c, product.high);
  const Pair low = TwoSum(high.low, product.low);
  const V fused = wasm_f64x2_add(high.high, ToOddFinite(low.high, low.low, k));
  return wasm_v128_bitselect(wasm_f64x2_add(product.high, c), fused, zero);
}

inline V Fma(V a, V b, V c, V& ok, const Constants& k) {
  const V zero = wasm_v128_or(wasm_f64x2_eq(a, k.zero), wasm_f64x2_eq(b, k.zero));
  return FmaDouble(TwoProduct(a, Split(a, k), b, Split(b, k)), zero, c, ok, k);
}

// The fast path alone, for callers that prove their operands in its range
// (every product zero or at least FastProductMin, every operand and sum far
// below overflow, no NaN) and so need no checks. A zero product must meet a
// nonzero c, where c + (+-0) is c whatever the zero's sign.
inline V FmaInRange(V a, V b, V c, const Constants& k) {
  const Pair product = TwoProduct(a, Split(a, k), b, Split(b, k));
  const Pair high = TwoSum(c, product.high);
  const Pair low = TwoSum(high.low, product.low);
  return wasm_f64x2_add(high.high, ToOddFinite(low.high, low.low, k));
}

// As FmaInRange where moreover |a * b| <= |c| / 4 (the first sum a fast
// two-sum), and without rounding to odd: with th + tl = c + p (p the rounded product, e its error),
// the result is th + (tl + e) rounded twice, and that is the fused result unless tl + e rounds to
// the distance from th to a midpoint between doubles. Since |e| <= ulp(th) / 4 here, the midpoints
// within reach lie half or a quarter of a step from th: a power of two. Lanes where tl + e rounds
// to a power of two (or to zero, which costs a needless recomputation where the sum is exact, but
// saves a test on every step) set their bits in `suspect`; the caller computes them again exactly.
inline V FmaSmallSuspect(V a, V b, V c, V& suspect, const Constants& k) {
  const Pair product = TwoProduct(a, Split(a, k), b, Split(b, k));
  const V s = wasm_f64x2_add(c, product.high);
  const V low = wasm_f64x2_add(wasm_f64x2_sub(product.high, wasm_f64x2_sub(s, c)), product.low);
  suspect = wasm_v128_or(suspect, wasm_i64x2_eq(wasm_i64x2_shl(low, 12), k.zero));
  return wasm_f64x2_add(s, low);
}

// Single-precision a * b + c on floats held as doubles, as FmaFloat, from
// the sum rounded to double: rounding that to float gives the fused result
// unless it lies exactly on a midpoint between floats (then the rounding to
// double may have made the tie). Lanes on a midpoint of normal floats (low
// 29 bits 1 and 28 zeros) or below the normal floats set their bits in
// `suspect`; the caller computes them again with FmaFloat.
inline V FmaFloatSuspect(V a, V b, V c, V& suspect, const Constants& k) {
  const V sum = wasm_f64x2_add(wasm_f64x2_mul(a, b), c);
  const V midpoint = wasm_i64x2_eq(wasm_v128_and(sum, k.low29), k.floatHalfStep);
  const V tiny = wasm_f64x2_lt(wasm_f64x2_abs(sum), k.floatNormalMin);
  suspect = wasm_v128_or(suspect, wasm_v128_or(midpoint, tiny));
  return RoundToFloat(sum);
}

// As Fma, for factors of any size: lanes with a factor above FastFactorMax
// clear their bits in `ok` too.
inline V FmaChecked(V a, V b, V c, V& ok, const Constants& k) {
  ok = wasm_v128_and(ok, wasm_v128_and(wasm_f64x2_le(wasm_f64x2_abs(a), k.factorMax),
                                       wasm_f64x2_le(wasm_f64x2_abs(b), k.factorMax)));
  return Fma(a, b, c, ok, k);
}

}  // namespace fmasimd
