// Fused multiply-add, a * b + c rounded once to nearest (ties to even),
// computed exactly from ordinary additions and multiplications. WebAssembly
// has no deterministic fused multiply-add; the browser build uses these in
// place of std::fma (net/fused.h). They are plain C++, so the native tests
// hold them against the processor's instruction.
//
// Single precision: the product of two floats is exact in a double, and the
// sum with c, rounded to odd in double, rounds correctly to float (Boldo and
// Melquiond, "Emulation of FMA and correctly rounded sums: proved algorithms
// using rounding to odd", IEEE Trans. Computers 2008). Nothing can overflow
// or underflow in double on the way.
//
// Double precision: the exact product as a pair of doubles (Dekker), added to
// c as a pair (Knuth's two-sum), the low parts summed with rounding to odd,
// then one rounding to nearest: the same paper's emulated fused
// multiply-add. It needs the product and the operands well inside the range
// of doubles; the rest (tiny products, huge operands, infinities and NaN) is
// exact integer arithmetic, which ordinary work never reaches.
#pragma once

#include <cstdint>

#include "net/bits.h"

namespace fmaemu {

// s + e is exactly a + b, s the rounded sum (Knuth's two-sum). Exact as long
// as a + b does not overflow.
struct Pair {
  double high, low;
};
inline Pair TwoSum(double a, double b) {
  const double s = a + b;
  const double bPart = s - a;
  const double aPart = s - bPart;
  return {s, (a - aPart) + (b - bPart)};
}

// The rounded sum s moved to the sum rounded to odd, given the exact error e
// of s: when inexact and the last bit of s is even, one step toward the
// exact value (the neighbour in that direction has an odd last bit). A zero
// sum is always exact; a NaN error (from an infinite sum) leaves s alone.
inline double ToOdd(double s, double e) {
  const uint64_t bits = BitCast<uint64_t>(s);
  if ((bits & 1) != 0 || !(e < 0 || e > 0)) return s;
  const bool away = (s < 0) == (e < 0);  // the exact value lies beyond s
  return BitCast<double>(away ? bits + 1 : bits - 1);
}

inline float Fma(float a, float b, float c) {
  const double product = static_cast<double>(a) * static_cast<double>(b);  // 48 bits: exact
  const Pair sum = TwoSum(product, static_cast<double>(c));
  return static_cast<float>(ToOdd(sum.high, sum.low));
}

// a = high + low exactly, high holding the upper 26 bits (Veltkamp's split).
// Needs |a| <= 2^995, so that a * (2^27 + 1) does not overflow.
inline Pair Split(double a) {
  const double t = a * 134217729.0;
  const double high = t - (t - a);
  return {high, a - high};
}

// a * b = high + low exactly, high the rounded product (Dekker), given the
// splits of a and b. Exact when |a * b| >= 2^-900 (the low part stays
// representable) and the product does not overflow.
inline Pair TwoProduct(double a, Pair aSplit, double b, Pair bSplit) {
  const double p = a * b;
  const double e =
      ((aSplit.high * bSplit.high - p) + aSplit.high * bSplit.low + aSplit.low * bSplit.high) +
      aSplit.low * bSplit.low;
  return {p, e};
}

// Where the pair arithmetic is exact: the product and c far from overflow,
// the product far from underflow, the factors splittable. False for NaN and
// infinities.
constexpr double FastProductMin = 0x1p-900;
constexpr double FastSumMax = 0x1p1020;
constexpr double FastFactorMax = 0x1p995;
inline bool InFastRange(double a, double b, double c, double product) {
  const double p = product < 0 ? -product : product;
  return p >= FastProductMin && p <= FastSumMax && (a < 0 ? -a : a) <= FastFactorMax &&
         (b < 0 ? -b : b) <= FastFactorMax && (c < 0 ? -c : c) <= FastSumMax;
}

// The emulated fused multiply-add on the exact product high + low: c + high
// as a pair, its error and the product's error summed with rounding to odd,
// one final rounding to nearest. A zero result is +0 (the exact sum of
// nonzero terms is zero only by cancellation).
inline double AddExactProduct(Pair product, double c) {
  const Pair high = TwoSum(c, product.high);
  const Pair low = TwoSum(high.low, product.low);
  return high.high + ToOdd(low.high, low.low);
}

// ---------------------------------------------------------------------------
// The exact path in integers: |x| = m * 2^e with a 53-bit m, the product as a
// 106-bit integer, c aligned to it with the bits shifted out kept as one
// sticky bit, one rounding of the exact sum.

namespace detail {

__extension__ typedef unsigned __int128 Wide;

struct Parts {
  bool negative;
  uint64_t m;  // in [2^52, 2^53)
  int e;
};

inline Parts Decompose(double x) {
  const uint64_t bits = BitCast<uint64_t>(x);
  const auto field = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int e = field - 1075;
  if (field == 0) {  // subnormal (never zero here): normalise
    e = -1074;
    const int shift = __builtin_clzll(m) - 11;
    m <<= shift;
    e -= shift;
  } else {
    m |= uint64_t{1} << 52;
  }
  return {(bits >> 63) != 0, m, e};
}

// v / 2^d, with a lost nonzero remainder kept as the lowest bit.
inline Wide ShiftRightSticky(Wide v, int d) {
  if (d == 0) return v;
  if (d >= 128) return v != 0 ? 1 : 0;
  return (v >> d) | ((v << (128 - d)) != 0 ? 1 : 0);
}

inline int HighestBit(Wide v) {
  const auto high = static_cast<uint64_t>(v >> 64);
  return high != 0 ? 127 - __builtin_clzll(high) : 63 - __builtin_clzll(static_cast<uint64_t>(v));
}

// (-1)^negative * m * 2^e (m > 0) rounded to the nearest double, ties to even.
inline double Round(bool negative, Wide m, int e) {
  const uint64_t sign = negative ? uint64_t{1} << 63 : 0;
  const int top = HighestBit(m);
  const int exponent = top + e;  // the value lies in [2^exponent, 2^(exponent + 1))
  const bool normal = exponent >= -1022;
  // Bits to round off: down to 53 significant bits, or to the subnormal grid.
  const int shift = normal ? top - 52 : -1074 - e;
  uint64_t q;
  if (shift <= 0) {
    q = static_cast<uint64_t>(m << -shift);
  } else if (shift >= 128) {
    q = 0;  // below half the smallest subnormal
  } else {
    q = static_cast<uint64_t>(m >> shift);
    const Wide rest = m - (static_cast<Wide>(q) << shift);
    const Wide half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  if (!normal) return BitCast<double>(sign | q);  // q = 2^52: the smallest normal
  int biased = exponent + 1023;
  if (q == uint64_t{1} << 53) {
    q >>= 1;
    ++biased;
  }
  if (biased >= 2047) return BitCast<double>(sign | (uint64_t{2047} << 52));  // infinity
  return BitCast<double>(sign | (static_cast<uint64_t>(biased) << 52) | (q - (uint64_t{1} << 52)));
}

}  // namespace detail

inline double SlowFma(double a, double b, double c) {
  const auto finite = [](double x) { return x - x == 0; };
  // An infinite or NaN factor: the product is that too, and the plain sum
  // follows the same rules. An infinite or NaN c with finite factors: c.
  if (!finite(a) || !finite(b)) return a * b + c;
  if (!finite(c)) return c + 0.0;
  if (a == 0 || b == 0) return a * b + c;

  const detail::Parts pa = detail::Decompose(a), pb = detail::Decompose(b);
  const bool productNegative = pa.negative != pb.negative;
  // The product below 2^126, with room above for the carry of the sum.
  detail::Wide x = (static_cast<detail::Wide>(pa.m) * pb.m) << 20;
  int e = pa.e + pb.e - 20;
  if (c == 0) return detail::Round(productNegative, x, e);

  const detail::Parts pc = detail::Decompose(c);
  detail::Wide y = static_cast<detail::Wide>(pc.m) << 73;
  const int ey = pc.e - 73;
  // Align the smaller to the larger exponent. Bits are lost only when the
  // shift is more than 20, far below where the sum is rounded.
  if (e >= ey) {
    y = detail::ShiftRightSticky(y, e - ey);
  } else {
    x = detail::ShiftRightSticky(x, ey - e);
    e = ey;
  }
  if (productNegative == pc.negative) return detail::Round(productNegative, x + y, e);
  if (x == y) return 0.0;
  return x > y ? detail::Round(productNegative, x - y, e) : detail::Round(pc.negative, y - x, e);
}

inline double Fma(double a, double b, double c) {
  // An exactly zero product: the plain sum has the right value and sign.
  if (a == 0 || b == 0) return a * b + c;
  const double p = a * b;
  if (!InFastRange(a, b, c, p)) return SlowFma(a, b, c);
  return AddExactProduct(TwoProduct(a, Split(a), b, Split(b)), c);
}

}  // namespace fmaemu
