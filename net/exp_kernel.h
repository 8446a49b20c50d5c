// The one algorithm behind Exp, written once for any number type that offers
// the operations below, so that the scalar form and the vector form execute
// the same correctly rounded steps on every lane and agree bit for bit.
//
// Ops supplies:
//   using Real;                        a double or a vector of doubles
//   Real Constant(double);             every lane set to the value
//   Real Add(Real, Real), Sub, Mul;
//   Real Fma(Real a, Real b, Real c);  a * b + c rounded once
//   Real FmaExact(Real a, Real b, Real c);  the same where a * b is exact,
//                                      so that a product and a sum give it
//   Real FmaSmall(Real a, Real b, Real c);  the same where |a * b| <= |c| / 8
//                                      (for a reduced argument |r| <= 0.35)
//   Real Reduced(Real r);              r itself (a hook that sees the
//                                      reduced argument, for range checks)
//   Real Clamp(Real x, Real lo, Real hi);  x < lo ? lo : x > hi ? hi : x
//                                      (so that NaN passes unchanged)
//   Real Exponent(Real biased);        the double whose bit pattern is the
//                                      low 12 bits of `biased` shifted to
//                                      the exponent field
#pragma once

#include <cstdint>

#include "net/bits.h"

namespace expkernel {

// exp(x) = 2^k * exp(r), k = nearest integer to x / ln 2, |r| <= ln 2 / 2.
// The steps from the reduction on: exp(r) for r = rHigh - k * ln2Low, where
// rHigh = x - k * ln2High exactly.
template <class Ops>
[[gnu::always_inline]] inline typename Ops::Real ExpOfReduced(typename Ops::Real k,
                                                              typename Ops::Real rHigh) {
  using Real = typename Ops::Real;
  // r = x - k ln 2, with ln 2 in two parts: k * ln2High is exact (the part has
  // 32 significant bits), and so is x - k * ln2High, which lies close to zero.
  // c is what the rounding of r left out.
  const Real r = Ops::Reduced(Ops::Fma(k, Ops::Constant(-0x1.a39ef35793c76p-33), rHigh));
  const Real c = Ops::Fma(k, Ops::Constant(-0x1.a39ef35793c76p-33), Ops::Sub(rHigh, r));

  // exp(r + c) = 1 + r + (r^2 q(r) + c), with q the Taylor series of
  // (exp(r) - 1 - r) / r^2 to degree 11 (remainder below 2^-57 for
  // |r| <= 0.35), evaluated in Estrin's scheme for a short dependency chain.
  const Real r2 = Ops::Mul(r, r);
  const Real r4 = Ops::Mul(r2, r2);
  const Real r8 = Ops::Mul(r4, r4);
  const Real q01 = Ops::FmaSmall(Ops::Constant(0x1.5555555555555p-3), r, Ops::Constant(0.5));
  const Real q23 = Ops::FmaSmall(Ops::Constant(0x1.1111111111111p-7), r,
                                 Ops::Constant(0x1.5555555555555p-5));  // 1/5!, 1/4!
  const Real q45 = Ops::FmaSmall(Ops::Constant(0x1.a01a01a01a01ap-13), r,
                                 Ops::Constant(0x1.6c16c16c16c17p-10));  // 1/7!, 1/6!
  const Real q67 = Ops::FmaSmall(Ops::Constant(0x1.71de3a556c734p-19), r,
                                 Ops::Constant(0x1.a01a01a01a01ap-16));  // 1/9!, 1/8!
  const Real q89 = Ops::FmaSmall(Ops::Constant(0x1.ae64567f544e4p-26), r,
                                 Ops::Constant(0x1.27e4fb7789f5cp-22));  // 1/11!, 1/10!
  const Real q1011 = Ops::FmaSmall(Ops::Constant(0x1.6124613a86d09p-33), r,
                                   Ops::Constant(0x1.1eed8eff8d898p-29));  // 1/13!, 1/12!
  const Real q03 = Ops::FmaSmall(q23, r2, q01);
  const Real q47 = Ops::FmaSmall(q67, r2, q45);
  const Real q811 = Ops::FmaSmall(q1011, r2, q89);
  const Real q = Ops::FmaSmall(q811, r8, Ops::FmaSmall(q47, r4, q03));
  const Real tail = Ops::Fma(q, r2, c);
  // 1 + r as a sum of two doubles (exact for |r| < 1), then the tail.
  const Real one = Ops::Constant(1.0);
  const Real head = Ops::Add(one, r);
  const Real headError = Ops::Add(Ops::Sub(one, head), r);
  return Ops::Add(head, Ops::Add(headError, tail));
}

template <class Ops>
[[gnu::always_inline]] inline typename Ops::Real Exp(typename Ops::Real x) {
  using Real = typename Ops::Real;
  // Adding 1.5 * 2^52 rounds any double of magnitude below 2^51 to an integer.
  const Real shifter = Ops::Constant(0x1.8p52);
  // Beyond +-1000 the result is infinite or zero anyway; the bound keeps k
  // small enough for the two-step scaling below.
  x = Ops::Clamp(x, Ops::Constant(-1000.0), Ops::Constant(1000.0));

  const Real k = Ops::Sub(Ops::FmaSmall(x, Ops::Constant(0x1.71547652b82fep0), shifter), shifter);
  const Real rHigh = Ops::FmaExact(k, Ops::Constant(-0x1.62e42fee00000p-1), x);
  const Real p = ExpOfReduced<Ops>(k, rHigh);

  // 2^k as 2^k1 * 2^k2 with both halves normal: the first product is exact,
  // the second rounds once, also into the subnormal range and at overflow.
  const Real k1 = Ops::Sub(Ops::FmaExact(k, Ops::Constant(0.5), shifter), shifter);
  const Real k2 = Ops::Sub(k, k1);
  const Real bias = Ops::Constant(0x1.8p52 + 1023.0);
  return Ops::Mul(Ops::Mul(p, Ops::Exponent(Ops::Add(k1, bias))),
                  Ops::Exponent(Ops::Add(k2, bias)));
}

// Exp(-s) for |s| <= 700, the same steps in fewer operations. The clamp
// leaves such an argument as it is, and the result is a normal double, so
// both products of the two-step scaling are exact and their result is p *
// 2^k, which one exact product gives. The negation goes into the first two
// steps. Ops supplies besides:
//   Real FnmaSmall(Real a, Real b, Real c);  -(a * b) + c rounded once, as
//                                          FmaSmall
//   Real FmsExact(Real a, Real b, Real c);  a * b - c rounded once, as
//                                          FmaExact
// The result as p * scale, which the caller may take into a multiply-add
// (the product is exact).
template <class Ops>
struct Scaled {
  typename Ops::Real p, scale;
};
template <class Ops>
[[gnu::always_inline]] inline Scaled<Ops> ScaledExpOfNegatedInRange(typename Ops::Real s) {
  using Real = typename Ops::Real;
  const Real shifter = Ops::Constant(0x1.8p52);
  const Real k = Ops::Sub(Ops::FnmaSmall(s, Ops::Constant(0x1.71547652b82fep0), shifter), shifter);
  const Real rHigh = Ops::FmsExact(k, Ops::Constant(-0x1.62e42fee00000p-1), s);
  return {ExpOfReduced<Ops>(k, rHigh),
          Ops::Exponent(Ops::Add(k, Ops::Constant(0x1.8p52 + 1023.0)))};
}
template <class Ops>
[[gnu::always_inline]] inline typename Ops::Real ExpOfNegatedInRange(typename Ops::Real s) {
  const Scaled<Ops> e = ScaledExpOfNegatedInRange<Ops>(s);
  return Ops::Mul(e.p, e.scale);
}

// The operations on plain doubles, with Fused as the fused multiply-add (a
// type whose operator() gives a * b + c rounded once).
template <class Fused>
struct ScalarOps {
  using Real = double;
  static Real Constant(double c) { return c; }
  static Real Add(Real a, Real b) { return a + b; }
  static Real Sub(Real a, Real b) { return a - b; }
  static Real Mul(Real a, Real b) { return a * b; }
  static Real Fma(Real a, Real b, Real c) { return Fused{}(a, b, c); }
  static Real FmaExact(Real a, Real b, Real c) { return Fma(a, b, c); }
  static Real FmaSmall(Real a, Real b, Real c) { return Fma(a, b, c); }
  static Real Reduced(Real r) { return r; }
  static Real Clamp(Real x, Real lo, Real hi) { return x < lo ? lo : x > hi ? hi : x; }
  static Real Exponent(Real biased) { return BitCast<double>(BitCast<uint64_t>(biased) << 52); }
};

}  // namespace expkernel
